#pragma once

#include <QIcon>
#include <QString>

class QObject;

// The symbols of the map's buttons and menu ("folder", "network", "arrow.up", …) as icons of the
// desktop's theme. Whatever carries one also carries the symbol's name in its "symbol" property, so
// tests and accessibility tools can tell which symbol it shows without looking at pixels.
namespace FlowSymbols {

// The freedesktop icon name standing for the symbol; empty for an unknown symbol.
QString themeName(const QString &symbol);
// The theme's icon for the symbol; null when the theme has none.
QIcon icon(const QString &symbol);
// Sets the icon (when the theme has one) and the "symbol" property of a button or an action.
void apply(QObject *target, const QString &symbol);

} // namespace FlowSymbols
