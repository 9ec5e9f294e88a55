#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// The words of another desktop that must not reach a person on this one: what a window, sheet,
// panel, menu, tooltip or alert shows says "computer", "file manager", "keyring", "taskbar",
// "administrator", "Ctrl+Q" and "network discovery (Avahi)" instead.
namespace DesktopWords {

struct Finding {
    QString text;  // the whole text as shown
    QString word;  // the first foreign word in it
    QString where; // the widget path: window title › class#objectName (what)
};

// The foreign words in a text, after the texts that stay (below) are taken out.
QStringList foreignWords(const QString &text);

// Every text a person can read in the widget and everything under it, child windows (sheets,
// menus, alerts) included: texts, titles, tooltips, placeholders, menu and combo items, tab
// names, tree and list items and headers. Hidden widgets count: they show up later.
QList<Finding> scan(QWidget *root);

// One line per finding, for a failure message.
QString describe(const QList<Finding> &findings);

// Watches every window the test binary shows, for the whole run: a window is read when it is
// shown, again after its texts change (on the next turn of the event loop), and every window
// still open is read when each test ends. A foreign word fails the running test, once per text.
void watchEveryWindow();

} // namespace DesktopWords
