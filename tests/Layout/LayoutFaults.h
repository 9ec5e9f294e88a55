#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What a person cannot read or reach in a window as it is laid out now, found from the widgets
// themselves rather than from pixels: a widget standing over a sibling, a widget running past what
// holds it (a scroll area's content may run past only downwards: it scrolls up and down, never
// sideways), a label or button whose text needs more room than it has (a word-wrapped label more
// lines, one on one line more width), a page that scrolls sideways. One line per fault, each naming
// the widget by its text or object name and its place.
namespace LayoutFaults {

QStringList of(const QWidget *window);

// A widget's name in a fault: its text, else its object name, else its class.
QString nameOf(const QWidget *widget);

} // namespace LayoutFaults
