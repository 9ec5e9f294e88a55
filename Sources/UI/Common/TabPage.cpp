#include "UI/Common/TabPage.h"

#include "UI/Common/EndEditingBackground.h"
#include "UI/Common/NoInitialFocus.h"
#include "UI/Common/Tints.h"

#include <QLabel>
#include <QVBoxLayout>

TabPage::TabPage(QWidget *parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A scroll bar only while the content is taller than the view, as the desktop's own views do.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Not a stop of its own in the Tab chain: it would take the focus with no mark and no use, as
    // the controls on the page scroll it into sight when they take the focus, and the wheel and the
    // scroll bar scroll it.
    setFocusPolicy(Qt::NoFocus);
    // The page goes into the scroll area only once it is complete (finishPage).
    page_ = new EndEditingBackground;
    column_ = new QVBoxLayout(page_);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    new NoInitialFocus(page_);
}

void TabPage::finishPage() {
    column_->addStretch(1);
    setWidget(page_);
}

QLabel *TabPage::secondaryLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    Tints::setSecondary(label);
    return label;
}
