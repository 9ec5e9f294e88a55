#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QLabel;
class QPainter;
class QRectF;
class QWidget;

// The kit's own small table of the symbols its views show ("trash", "doc.on.doc", …) to icons of
// the desktop's freedesktop theme. Every widget that shows one carries the symbol's name in its
// "symbol" property, so tests compare names rather than pixels; where the theme lacks an icon the
// widget shows none but still names it.
namespace KitSymbols {

// The theme icon names tried for a symbol, best first; empty for an unknown symbol.
QStringList themeNames(const QString &symbol);
// A character that stands in for the symbol where the theme has no icon; empty when unknown.
QString fallbackGlyph(const QString &symbol);
// The theme's icon for the symbol, or a null icon.
QIcon icon(const QString &symbol);
// Gives a button the symbol's icon and records the name; without a theme icon, a button without
// a text of its own shows the stand-in character.
void setButtonSymbol(QAbstractButton *button, const QString &symbol);
// Shows the symbol in a label at the given side length and records the name.
void setLabelSymbol(QLabel *label, const QString &symbol, int side);
// Paints the symbol into `bounds` in one colour (the icon's shape, recoloured, or the stand-in
// character).
void paint(QPainter &painter, const QRectF &bounds, const QString &symbol, const QColor &tint);

} // namespace KitSymbols
