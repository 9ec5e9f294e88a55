/*
 * Collects the texts that widgets, menus and tray icons hold and finds in them words that belong
 * to another desktop system. A text first loses the allowed phrases, then one pattern is matched
 * against the rest, and each text with a match becomes a finding with its place. A caller can scan
 * one widget tree on demand, or install a watcher that is both an application event filter and a
 * gtest listener. The watcher checks a window when it is shown, gathers later changes until the
 * event loop turns, and checks all top-level windows once more at the end of each test, where
 * findings become test failures.
 */
#include "DesktopWords.h"

#include "WidgetTree.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Whole words only: "Macro" or "Docker" are not foreign, "Mac’s" is.
const QRegularExpression &foreignPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            "(?<![\\w])(Macs?|MAC|macOS|Finder|Dock|Keychain|launchctl|LaunchAgents?|Bonjour)(?![\\w])"
            "|\u2318"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Texts that stay as they are wherever they show, because another station, a stored file or a
// parser reads them byte for byte.
const QStringList &stayingTexts() {
    // The parentheses are part of the allowed text: "photos (This Mac)" passes, while "This Mac"
    // without them is still reported.
    static const QStringList texts{
        // The "Saves to" folder names earlier builds suggested ("photos (This Mac)", "… 2"): stored in
        // the settings and made on disk under the destination, so a run keeps writing into them.
        QStringLiteral("(This Mac)"),
    };
    return texts;
}

// Names of other computers, stations and folders that the tests make up. They reach the windows as
// outside data, shown byte for byte like any name a person gives a computer.
const QStringList &madeUpNames() {
    static const QStringList names{
        QStringLiteral("Studio Mac"),
        QStringLiteral("Backup Mac"),
        QStringLiteral("Test Mac"),
        QStringLiteral("Mac & Co"),
    };
    return names;
}

// Takes a copy and cuts out just the allowed phrases, so the rest of the text is still judged:
// "Copy from Studio Mac to your Mac" becomes "Copy from  to your Mac", and the last word is found.
QString withoutAllowed(QString text) {
    for (const QString &allowed : stayingTexts())
        text.remove(allowed);
    for (const QString &name : madeUpNames())
        text.remove(name);
    return text;
}

// Gives the class name, with the object name after it if there is one, such as "QLabel#hint".
QString nodeName(const QWidget *widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

// A window without a title is named by its class and object name, so that a failure message still
// leads to it.
QString placeOf(const QWidget *widget) {
    const QWidget *window = widget->window();
    QString title = window ? window->windowTitle() : QString();
    if (title.isEmpty() && window)
        title = nodeName(window);
    return title + QStringLiteral(" › ") + nodeName(widget);
}

// Gathers findings across any number of read calls and does not remove repeats. It reads one
// widget at a time; walking down to the children is left to the caller.
class Reader {
public:
    QList<DesktopWords::Finding> findings;

    // One text gives at most one finding, however many words match: the finding holds the whole
    // text and the first word.
    void read(const QWidget *widget, const QString &what, const QString &text) {
        if (text.isEmpty())
            return;
        const QStringList words = DesktopWords::foreignWords(text);
        if (!words.isEmpty())
            findings.append(
                {text, words.first(), placeOf(widget) + QStringLiteral(" (") + what + QLatin1Char(')')});
    }

    void readActions(const QWidget *owner, const QList<QAction *> &actions, int depth = 0) {
        // Submenus are followed through depth 8, nine levels in all, which also ends the walk if
        // menus lead back to each other.
        if (depth > 8)
            return;
        for (const QAction *action : actions) {
            if (!action)
                continue;
            read(owner, QStringLiteral("menu item"), action->text());
            // Qt derives a tooltip from the text when an action has none of its own; an identical
            // one would only repeat the finding.
            if (action->toolTip() != action->text())
                read(owner, QStringLiteral("menu item tooltip"), action->toolTip());
            read(owner, QStringLiteral("status tip"), action->statusTip());
            if (QMenu *menu = action->menu())
                readActions(owner, menu->actions(), depth + 1);
        }
    }

    // The casts below are independent and not exclusive: a widget gets the general texts first,
    // then those of each type it matches. Reading covers what the widget holds, not only what is
    // visible now, so closed lists and unopened menus count too.
    void readWidget(QWidget *widget) {
        read(widget, QStringLiteral("text"), WidgetTree::textOf(widget));
        read(widget, QStringLiteral("tooltip"), WidgetTree::shownToolTip(widget));
        read(widget, QStringLiteral("status tip"), widget->statusTip());
        read(widget, QStringLiteral("what's this"), widget->whatsThis());
        read(widget, QStringLiteral("accessible name"), widget->accessibleName());
        if (widget->isWindow())
            read(widget, QStringLiteral("window title"), widget->windowTitle());
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            read(widget, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto *edit = qobject_cast<QTextEdit *>(widget))
            read(widget, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto *edit = qobject_cast<QPlainTextEdit *>(widget))
            read(widget, QStringLiteral("placeholder"), edit->placeholderText());
        if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            read(widget, QStringLiteral("alert text"), box->text());
            read(widget, QStringLiteral("alert detail"), box->informativeText());
            read(widget, QStringLiteral("alert details"), box->detailedText());
        }
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // The limits here and below bound the work for very long lists, as a window may be
            // checked many times in one test. Entries past the limit are not read.
            for (int i = 0; i < combo->count() && i < 500; ++i)
                read(widget, QStringLiteral("choice"), combo->itemText(i));
        }
        if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count() && i < 100; ++i) {
                read(widget, QStringLiteral("tab"), tabs->tabText(i));
                read(widget, QStringLiteral("tab tooltip"), tabs->tabToolTip(i));
            }
        }
        if (auto *tree = qobject_cast<QTreeWidget *>(widget)) {
            // The column titles are held by a header item of their own, which the iterator over
            // the rows does not visit.
            if (QTreeWidgetItem *header = tree->headerItem()) {
                for (int column = 0; column < header->columnCount(); ++column)
                    read(widget, QStringLiteral("column"), header->text(column));
            }
            int seen = 0;
            // The iterator also goes into nested and collapsed items. The limit of 2000 counts
            // items, not cells, so each item is read in all its columns.
            for (QTreeWidgetItemIterator it(tree); *it && seen < 2000; ++it, ++seen) {
                for (int column = 0; column < (*it)->columnCount(); ++column) {
                    read(widget, QStringLiteral("row"), (*it)->text(column));
                    read(widget, QStringLiteral("row tooltip"), (*it)->toolTip(column));
                }
            }
        }
        if (auto *list = qobject_cast<QListWidget *>(widget)) {
            for (int i = 0; i < list->count() && i < 2000; ++i) {
                read(widget, QStringLiteral("row"), list->item(i)->text());
                read(widget, QStringLiteral("row tooltip"), list->item(i)->toolTip());
            }
        }
        readActions(widget, widget->actions());
        // QPushButton and QToolButton each declare their own menu(), and their common base has
        // none, hence two casts.
        if (auto *button = qobject_cast<QPushButton *>(widget); button && button->menu())
            readActions(widget, button->menu()->actions());
        if (auto *button = qobject_cast<QToolButton *>(widget); button && button->menu())
            readActions(widget, button->menu()->actions());
    }
};

// The texts of the tray icon: its tooltip and its menu.
void readTrayIcons(QObject *owner, Reader &reader, QWidget *anchor) {
    // A tray icon is a QObject but not a widget, so a search for child widgets misses it. The
    // anchor lends it a place for the finding.
    for (QSystemTrayIcon *tray : owner->findChildren<QSystemTrayIcon *>()) {
        reader.read(anchor, QStringLiteral("tray tooltip"), tray->toolTip());
        if (QMenu *menu = tray->contextMenu())
            reader.readActions(anchor, menu->actions());
    }
}

// Works only between a test's start and its end, marked by running_. Texts already reported are
// remembered for the length of one test, so a text that stays on screen fails a test once, yet
// fails the next test again.
class Watch : public QObject, public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo &) override {
        reported_.clear();
        dirty_.clear();
        running_ = true;
    }

    // Runs before the result printer's own end (end events run in reverse order), so a finding
    // here still fails the test that made it.
    void OnTestEnd(const ::testing::TestInfo &) override {
        // Handles windows still waiting for the timer, which may not fire if the test ran no event
        // loop. The pass over all top-level windows then picks up texts that changed without one
        // of the watched events, in hidden windows too. running_ must stay true until both are
        // done, because check does nothing without it.
        flush();
        for (QWidget *window : QApplication::topLevelWidgets())
            check(window);
        running_ = false;
    }

    bool eventFilter(QObject *object, QEvent *event) override {
        // The event's type first: the filter sees every object's events, also those of objects halfway
        // through their destruction, which must not be touched.
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ToolTipChange:
        case QEvent::WindowTitleChange:
        case QEvent::LayoutRequest:
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
            break;
        default:
            return false;
        }
        // The cast below relies on isWidgetType(). Every path returns false, so the filter
        // observes events and holds none back.
        if (!running_ || !object->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(object);
        switch (event->type()) {
        case QEvent::Show:
            // A window is checked at once, since a short-lived one could be gone before the timer
            // fires. A child widget shown inside a window can wait for the next flush.
            if (widget->isWindow())
                check(widget);
            else
                markDirty(widget);
            break;
        case QEvent::Hide:
        case QEvent::ToolTipChange:
        case QEvent::WindowTitleChange:
        case QEvent::LayoutRequest:
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
            markDirty(widget);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Records the window rather than the widget: ten labels changing in one go lead to one check
    // of their window.
    void markDirty(QWidget *widget) {
        QWidget *window = widget->window();
        if (!window)
            return;
        for (const QPointer<QWidget> &known : dirty_) {
            if (known == window)
                return;
        }
        dirty_.append(window);
        if (!flushQueued_) {
            flushQueued_ = true;
            // A zero timer fires once control is back in the event loop, after the current burst
            // of changes. Passing this as context cancels it if the watcher is destroyed.
            QTimer::singleShot(0, this, [this] { flush(); });
        }
    }

    void flush() {
        flushQueued_ = false;
        // The list is emptied before the checks start, so a window marked during them goes into a
        // fresh list with its own timer and does not alter the one being walked.
        const QList<QPointer<QWidget>> windows = std::exchange(dirty_, {});
        for (const QPointer<QWidget> &window : windows) {
            // The QPointer turns null if the window was destroyed while it waited.
            if (window)
                check(window.data());
        }
    }

    void check(QWidget *window) {
        if (!running_)
            return;
        Reader reader;
        reader.readWidget(window);
        // findChildren goes down the whole tree and includes dialogs parented to this window, so a
        // text may be read again when such a dialog is checked itself.
        for (QWidget *child : window->findChildren<QWidget *>())
            reader.readWidget(child);
        readTrayIcons(window, reader, window);
        for (const DesktopWords::Finding &finding : reader.findings) {
            // The key is the text alone: the same words in two places are reported once, with the
            // place found first.
            if (reported_.contains(finding.text))
                continue;
            reported_.insert(finding.text);
            ADD_FAILURE() << "a word of another desktop (" << finding.word.toStdString()
                          << ") in what a person reads: " << finding.where.toStdString() << ": \""
                          << finding.text.toStdString() << '"';
        }
    }

    bool running_ = false;
    bool flushQueued_ = false;
    QList<QPointer<QWidget>> dirty_;
    QSet<QString> reported_;
};

} // namespace

namespace DesktopWords {

// Returns matches in order of appearance, repeats included; an empty list means that nothing
// foreign remains once the allowed phrases are cut out.
QStringList foreignWords(const QString &text) {
    QStringList words;
    QRegularExpressionMatchIterator it = foreignPattern().globalMatch(withoutAllowed(text));
    while (it.hasNext())
        words << it.next().captured(0);
    return words;
}

// Reads the tree as it is now and returns every finding, repeats included, without failing a test;
// the caller decides. A null root gives an empty list.
QList<Finding> scan(QWidget *root) {
    Reader reader;
    if (!root)
        return {};
    reader.readWidget(root);
    for (QWidget *child : root->findChildren<QWidget *>())
        reader.readWidget(child);
    readTrayIcons(root, reader, root);
    return reader.findings;
}

// One line for each finding, the place and then the text in quotes; no findings give an empty
// string.
QString describe(const QList<Finding> &findings) {
    QStringList lines;
    for (const Finding &finding : findings)
        lines << finding.where + QStringLiteral(": \"") + finding.text + QLatin1Char('"');
    return lines.join(QLatin1Char('\n'));
}

void watchEveryWindow() {
    // Owned by gtest's listener list, which outlives every test; the filter goes with the application.
    auto *watch = new Watch;
    // Needs an existing QApplication. A filter on the application object sees events before the
    // objects they are meant for do, so windows created later are covered without registering.
    qApp->installEventFilter(watch);
    ::testing::UnitTest::GetInstance()->listeners().Append(watch);
}

} // namespace DesktopWords
