#include "UI/Common/SheetBody.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

SheetBody::SheetBody(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("sheetBody"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Words wrap to the sheet's width: only ever up and down.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The sheet's own background shows through: it reads as one surface with the buttons.
    setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("sheetBodyContent"));
    content->setAutoFillBackground(false);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    setWidget(content);
    // Scrolling is for the mouse wheel and the bar; the Tab chain goes through the fields inside,
    // which scroll themselves into sight.
    setFocusPolicy(Qt::NoFocus);
}

void SheetBody::bringIntoSight(QWidget *widget) {
    if (!widget || !widget->isVisible() || !isAncestorOf(widget))
        return;
    column_->activate();
    ensureWidgetVisible(widget, 0, 4);
}

bool SheetBody::hasHeightForWidth() const {
    return widget() && widget()->hasHeightForWidth();
}

int SheetBody::heightForWidth(int width) const {
    if (!widget())
        return QScrollArea::heightForWidth(width);
    const QMargins frame = contentsMargins();
    const int inner = std::max(0, width - frame.left() - frame.right());
    const int content =
        widget()->layout() ? widget()->layout()->totalHeightForWidth(inner) : widget()->heightForWidth(inner);
    return std::max(content, widget()->minimumSizeHint().height()) + frame.top() + frame.bottom();
}

QSize SheetBody::sizeHint() const {
    if (!widget())
        return QScrollArea::sizeHint();
    const QMargins frame = contentsMargins();
    return widget()->sizeHint() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

QSize SheetBody::minimumSizeHint() const {
    const QMargins frame = contentsMargins();
    const int lines = 3 * fontMetrics().lineSpacing();
    const int width = widget() ? widget()->minimumSizeHint().width() : 0;
    return {width + frame.left() + frame.right() + verticalScrollBar()->sizeHint().width(),
            lines + frame.top() + frame.bottom()};
}

SheetBody::Layout SheetBody::layOut(QWidget *sheet) {
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(20, 20, 20, 20);
    sheetLayout->setSpacing(12);
    // Everything above the buttons scrolls where the screen is too small for the sheet.
    auto *body = new SheetBody(sheet);
    sheetLayout->addWidget(body, 1);
    body->column()->setSpacing(12);
    return {sheetLayout, body->column()};
}
