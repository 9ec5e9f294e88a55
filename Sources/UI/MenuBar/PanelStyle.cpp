/*
 * Turns the panel's tints into colours and its text styles into font sizes relative to a base,
 * both by way of Tints. Nothing is kept here, so a caller applies a style to each widget itself.
 */
#include "UI/MenuBar/PanelStyle.h"

#include "UI/Common/Tints.h"

#include <QLabel>

namespace PanelStyle {

QColor color(PanelTint tint, const QPalette &palette) {
    switch (tint) {
    case PanelTint::primary:
        return Tints::primary(palette);
    case PanelTint::secondary:
        return Tints::secondary(palette);
    case PanelTint::gray:
        return Tints::gray();
    case PanelTint::yellow:
        return Tints::yellow();
    case PanelTint::green:
        return Tints::green();
    case PanelTint::red:
        return Tints::red();
    case PanelTint::orange:
        return Tints::orange();
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new tint has no case.
    return Tints::primary(palette);
}

void headline(QWidget *widget) {
    Tints::setRelativeFont(widget, 1.0, true);
}

void subheadline(QWidget *widget, bool semibold) {
    Tints::setRelativeFont(widget, 0.92, false, semibold);
}

void callout(QWidget *widget, bool medium) {
    Tints::setRelativeFont(widget, 0.92);
    // The weight is added to the font that the relative size has just left on the widget, so this
    // must come second.
    if (medium) {
        QFont font = widget->font();
        font.setWeight(QFont::Medium);
        widget->setFont(font);
    }
}

void caption(QWidget *widget) {
    Tints::setRelativeFont(widget, 0.85);
}

void caption2(QWidget *widget, bool semibold) {
    Tints::setRelativeFont(widget, 0.78, false, semibold);
}

QLabel *label(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace PanelStyle
