#include "LayoutFaults.h"

#include "UI/Common/ElidedCheckBox.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/LineLimitedLabel.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

namespace {

// Qt rounds a widget's place and size at a fractional scale: a pixel either way is no fault.
constexpr int kSlack = 1;

QString describe(const QRect &r) {
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

bool shown(const QWidget *widget, const QWidget *window) {
    return widget->window() == window && widget->isVisibleTo(window) && !widget->size().isEmpty();
}

// The viewport of the scroll area that holds the widget, when its parent is one.
bool inViewport(const QWidget *widget) {
    const QWidget *parent = widget->parentWidget();
    const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// Where the widget stands in the window, for the messages.
QString placeOf(const QWidget *widget) {
    return describe(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()));
}

QRect inWindow(const QWidget *widget) {
    return {widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()};
}

QList<const QWidget *> shownChildren(const QWidget *parent, const QWidget *window) {
    QList<const QWidget *> children;
    for (const QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && shown(child, window))
            children << child;
    return children;
}

// The innermost widgets of `under` that the rectangle (in the window) lies over: a container laid over
// by a button in its empty corner holds nothing there, only what it shows counts.
void coveredLeaves(const QRect &over, const QWidget *under, const QWidget *window,
                   QList<const QWidget *> &leaves) {
    const QRect shared = over.intersected(inWindow(under));
    if (shared.width() <= kSlack || shared.height() <= kSlack)
        return;
    const QList<const QWidget *> children = shownChildren(under, window);
    if (children.isEmpty() || qobject_cast<const QAbstractScrollArea *>(under)) {
        leaves << under;
        return;
    }
    for (const QWidget *child : children)
        coveredLeaves(over, child, window, leaves);
}

// Siblings laid over each other. A scroll area's own parts (its viewport, its scroll bars, the corner)
// stand where the area puts them, and a layer that fills the whole of what holds it (a backdrop, a
// page under the buttons that float on it) is under everything by design: left out.
void overlaps(const QWidget *parent, const QWidget *window, QStringList &faults) {
    if (qobject_cast<const QAbstractScrollArea *>(parent))
        return;
    QList<const QWidget *> children;
    for (const QWidget *child : shownChildren(parent, window))
        if (child->geometry() != parent->rect())
            children << child;
    for (qsizetype i = 0; i < children.size(); ++i)
        for (qsizetype j = i + 1; j < children.size(); ++j) {
            QList<const QWidget *> leaves;
            // Each over what the other shows there, the smaller over the larger.
            const bool firstSmaller =
                children[i]->width() * children[i]->height() <= children[j]->width() * children[j]->height();
            const QWidget *small = firstSmaller ? children[i] : children[j];
            const QWidget *large = firstSmaller ? children[j] : children[i];
            coveredLeaves(inWindow(small), large, window, leaves);
            for (const QWidget *leaf : leaves)
                faults << QStringLiteral("\"%1\" at %2 overlaps \"%3\" at %4")
                              .arg(LayoutFaults::nameOf(small), placeOf(small), LayoutFaults::nameOf(leaf),
                                   placeOf(leaf));
        }
}

// A widget past the edge of what holds it: in a scroll area's viewport only past its sides.
void cutByParent(const QWidget *widget, QStringList &faults) {
    const QWidget *parent = widget->parentWidget();
    if (!parent || widget->isWindow() || qobject_cast<const QAbstractScrollArea *>(parent))
        return;
    const QRect place = widget->geometry();
    const QRect room = parent->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
    const bool cut = inViewport(widget) ? place.left() < room.left() || place.right() > room.right()
                                        : !room.contains(place);
    if (cut)
        faults << QStringLiteral("\"%1\" at %2 runs past the %3 that holds it (%4)")
                      .arg(LayoutFaults::nameOf(widget), placeOf(widget),
                           QString::fromLatin1(parent->metaObject()->className()), describe(parent->rect()));
}

// A text that needs more room than its widget has. Labels and boxes that shorten their text on
// purpose (with an ellipsis and the whole text in their tooltip) are left out.
void textCut(const QWidget *widget, QStringList &faults) {
    QSize needed;
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget)) {
        if (qobject_cast<const ElidedLabel *>(label) || qobject_cast<const LineLimitedLabel *>(label))
            return;
        text = label->text();
        if (text.trimmed().isEmpty())
            return;
        needed = label->wordWrap() ? QSize(0, label->heightForWidth(label->width())) : label->sizeHint();
    } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        if (qobject_cast<const ElidedCheckBox *>(button))
            return;
        text = button->text();
        if (text.trimmed().isEmpty())
            return;
        needed = button->hasHeightForWidth()
                     ? QSize(0, button->heightForWidth(button->width()))
                     : QSize(button->sizeHint().width(), button->fontMetrics().height());
    } else {
        return;
    }
    if (needed.width() > widget->width() + kSlack || needed.height() > widget->height() + kSlack)
        faults << QStringLiteral("\"%1\" at %2 is cut: it needs %3×%4")
                      .arg(text.left(60), placeOf(widget))
                      .arg(needed.width())
                      .arg(needed.height());
}

// The innermost widgets wider than the view: what holds the page wide.
QStringList tooWide(const QWidget *content, int width) {
    QStringList names;
    for (const QWidget *widget : content->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(content) || widget->width() <= width)
            continue;
        bool inner = true;
        for (const QWidget *child : widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            inner = inner && !(child->isVisibleTo(content) && child->width() > width);
        if (inner)
            names << QStringLiteral("\"%1\" %2 wide (at the least %3)")
                         .arg(LayoutFaults::nameOf(widget))
                         .arg(widget->width())
                         .arg(widget->minimumSizeHint().width());
    }
    return names;
}

void sideways(const QWidget *widget, QStringList &faults) {
    const auto *page = qobject_cast<const QScrollArea *>(widget);
    if (page && page->widget() && page->horizontalScrollBar()->maximum() > 0)
        faults << QStringLiteral(
                      "the page at %1 scrolls sideways: %2 wide in a view %3 wide, held wide by %4")
                      .arg(placeOf(widget))
                      .arg(page->widget()->width())
                      .arg(page->viewport()->width())
                      .arg(tooWide(page->widget(), page->viewport()->width()).join(QStringLiteral(", ")));
}

} // namespace

namespace LayoutFaults {

QString nameOf(const QWidget *widget) {
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    if (!text.trimmed().isEmpty())
        return text.left(40);
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

QStringList of(const QWidget *window) {
    QStringList faults;
    if (!window)
        return faults;
    overlaps(window, window, faults);
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!shown(widget, window))
            continue;
        overlaps(widget, window, faults);
        cutByParent(widget, faults);
        textCut(widget, faults);
        sideways(widget, faults);
    }
    return faults;
}

} // namespace LayoutFaults
