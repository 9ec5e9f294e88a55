/*
 * Supplies the colours and font tweaks the widgets share. The fixed tints ignore the theme, while
 * the palette-based ones are computed from the palette passed in at each call, so a colour taken
 * earlier does not follow a later theme change. The setters copy the widget's palette or font,
 * alter the copy and set it back.
 */
#include "UI/Common/Tints.h"

#include <QWidget>

namespace Tints {

QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}
QColor orange() {
    return QColor(0xF0, 0x8C, 0x00);
}
QColor yellow() {
    return QColor(0xF5, 0xC2, 0x00);
}
QColor green() {
    return QColor(0x28, 0xA7, 0x45);
}
QColor blue() {
    return QColor(0x00, 0x7A, 0xFF);
}
QColor purple() {
    return QColor(0xAF, 0x52, 0xDE);
}
QColor gray() {
    return QColor(0x8E, 0x8E, 0x93);
}

QColor primary(const QPalette &palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette &palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QColor tertiary(const QPalette &palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.35);
    return color;
}

QColor separator(const QPalette &palette) {
    return palette.color(QPalette::Mid);
}

QColor controlBackground(const QPalette &palette) {
    return palette.color(QPalette::Base);
}

QColor accent(const QPalette &palette) {
    return palette.color(QPalette::Highlight);
}

bool isDark(const QPalette &palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

// Labels, text views and buttons draw with different palette roles, so all three get the colour.
void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Repeating this is harmless: the opacity is set to 0.6, not multiplied.
void setSecondary(QWidget *widget) {
    setTextColor(widget, secondary(widget->palette()));
}

// The factor compounds: 10 pt at 0.85 gives 8.5, and a second call 7.225.
void setRelativeFont(QWidget *widget, double factor, bool bold, bool semibold) {
    QFont font = widget->font();
    // A font sized in pixels reports -1 here and keeps its size.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    if (bold)
        font.setBold(true);
    else if (semibold)
        font.setWeight(QFont::DemiBold);
    widget->setFont(font);
}

} // namespace Tints
