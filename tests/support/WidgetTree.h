#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QWidget>

// What a person would read in a widget tree, for assertions on texts instead of pixels: per
// widget its class, object name, text, tooltip (as shown), whether it is enabled and visible, and
// the name of the symbol it shows (the "symbol" property).
struct WidgetNode {
    QWidget *widget = nullptr;
    QString className;
    QString objectName;
    QString text;
    QString toolTip;
    bool enabled = false;
    bool visible = false;
    QString symbol;
    int depth = 0;
};

namespace WidgetTree {

// The text a widget shows: a label's text, a button's or check box's title (a doubled "&" read as
// one), a line edit's content, a group box's title; else its "text" property when it has one.
inline QString textOf(const QWidget *widget) {
    if (auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        QString text = button->text();
        return text.replace(QLatin1String("&&"), QLatin1String("&"));
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    const QVariant property = widget->property("text");
    return property.canConvert<QString>() ? property.toString() : QString();
}

// A tooltip as it appears on screen: markup reduced to its text.
inline QString shownToolTip(const QWidget *widget) {
    const QString tip = widget->toolTip();
    if (!Qt::mightBeRichText(tip))
        return tip;
    return QTextDocumentFragment::fromHtml(tip).toPlainText();
}

inline void collect(QWidget *widget, QWidget *root, int depth, QList<WidgetNode> &out) {
    WidgetNode node;
    node.widget = widget;
    node.className = QString::fromLatin1(widget->metaObject()->className());
    node.objectName = widget->objectName();
    node.text = textOf(widget);
    node.toolTip = shownToolTip(widget);
    node.enabled = widget->isEnabled();
    node.visible = widget == root ? !widget->isHidden() : widget->isVisibleTo(root) && !root->isHidden();
    node.symbol = widget->property("symbol").toString();
    node.depth = depth;
    out.append(node);
    for (QObject *child : widget->children()) {
        if (auto *childWidget = qobject_cast<QWidget *>(child); childWidget && !childWidget->isWindow())
            collect(childWidget, root, depth + 1, out);
    }
}

// Every widget under `root` (itself included), depth first, windows of their own left out.
inline QList<WidgetNode> dump(QWidget *root) {
    QList<WidgetNode> out;
    if (root)
        collect(root, root, 0, out);
    return out;
}

// One line per widget, indented by depth: class#name "text" [tooltip] (disabled) (hidden) <symbol>.
inline QString toString(QWidget *root) {
    QStringList lines;
    for (const WidgetNode &node : dump(root)) {
        QString line = QString(node.depth * 2, QLatin1Char(' ')) + node.className;
        if (!node.objectName.isEmpty())
            line += QLatin1Char('#') + node.objectName;
        if (!node.text.isEmpty())
            line += QStringLiteral(" \"") + node.text + QLatin1Char('"');
        if (!node.toolTip.isEmpty())
            line += QStringLiteral(" [") + node.toolTip + QLatin1Char(']');
        if (!node.enabled)
            line += QStringLiteral(" (disabled)");
        if (!node.visible)
            line += QStringLiteral(" (hidden)");
        if (!node.symbol.isEmpty())
            line += QStringLiteral(" <") + node.symbol + QLatin1Char('>');
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The texts of the visible widgets, in tree order, empty ones left out.
inline QStringList visibleTexts(QWidget *root) {
    QStringList texts;
    for (const WidgetNode &node : dump(root)) {
        if (node.visible && !node.text.isEmpty())
            texts << node.text;
    }
    return texts;
}

// The first visible widget showing exactly `text`, or null.
inline WidgetNode findText(QWidget *root, const QString &text, bool visibleOnly = true) {
    for (const WidgetNode &node : dump(root)) {
        if (node.text == text && (node.visible || !visibleOnly))
            return node;
    }
    return {};
}

// The first widget of type T showing exactly `text`, or null.
template <typename T> T *findWithText(QWidget *root, const QString &text, bool visibleOnly = true) {
    for (const WidgetNode &node : dump(root)) {
        if (auto *widget = qobject_cast<T *>(node.widget);
            widget && node.text == text && (node.visible || !visibleOnly))
            return widget;
    }
    return nullptr;
}

// Whether some visible widget shows a text containing `part`.
inline bool showsTextContaining(QWidget *root, const QString &part) {
    for (const WidgetNode &node : dump(root)) {
        if (node.visible && node.text.contains(part))
            return true;
    }
    return false;
}

} // namespace WidgetTree
