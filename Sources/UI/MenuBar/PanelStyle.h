#pragma once

#include "App/MenuBar/PanelTint.h"

#include <QColor>
#include <QString>

class QLabel;
class QPalette;
class QWidget;

// The type sizes and colours of the small windows, in one place.
namespace PanelStyle {

QColor color(PanelTint tint, const QPalette &palette);

void headline(QWidget *widget);
void subheadline(QWidget *widget, bool semibold = false);
void callout(QWidget *widget, bool medium = false);
void caption(QWidget *widget);
void caption2(QWidget *widget, bool semibold = false);

// A label for outside or user text: always plain text, never a mnemonic.
QLabel *label(const QString &text, QWidget *parent);

} // namespace PanelStyle
