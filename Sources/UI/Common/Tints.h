#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The few colours of the windows: the named system tints and the text styles derived from the
// widget's palette (secondary, tertiary, separator), so dark and light themes both read well.
namespace Tints {

QColor red();
QColor orange();
QColor yellow();
QColor green();
QColor blue();
QColor purple();
QColor gray();

QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
QColor tertiary(const QPalette &palette);
QColor separator(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor accent(const QPalette &palette);
// The window background is darker than mid-grey.
bool isDark(const QPalette &palette);

// Gives a label-like widget a text colour.
void setTextColor(QWidget *widget, const QColor &color);
void setSecondary(QWidget *widget);
// Scales the widget's font (callout 0.92, caption 0.85, subheadline 0.92, headline bold).
void setRelativeFont(QWidget *widget, double factor, bool bold = false, bool semibold = false);

} // namespace Tints
