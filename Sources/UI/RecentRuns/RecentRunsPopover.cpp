#include "UI/RecentRuns/RecentRunsPopover.h"

#include "App/AppModel.h"
#include "App/RunTexts.h"
#include "Platform/UserDefaults.h"
#include "UI/Common/ScreenFit.h"
#include "UI/Common/Tints.h"
#include "UI/History/ExpandableHistoryList.h"
#include "UI/RecentRuns/RunDetail.h"
#include "UI/RecentRuns/RunLine.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

RecentRunsPopover::RecentRunsPopover(AppModel &model, QWidget *anchor) : Popover(anchor), model_(model) {
    setObjectName(QStringLiteral("recentRunsPopover"));
    // It stands above the Last/Next lines, so the Next line and the panel's action row under
    // them stay in sight.
    setArrowEdge(ArrowEdge::bottom);
    setFixedWidth(width);
    column()->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Recent Backups"), this);
    title->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(title, 1.0, true);
    column()->addWidget(title);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list grows with the rows the person opens; a scroll bar comes only where the screen
    // ends, and never a sideways one: the lines keep the popover's width.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new ExpandableHistoryList;
    Tints::setRelativeFont(list_, 0.92);
    scroll_->setWidget(list_);
    column()->addWidget(scroll_);
    list_->installEventFilter(this);
    connect(&model_.health().history(), &HistoryStoreBase::recordsChanged, this, &RecentRunsPopover::rebuild);
    rebuild();
    fitToContent();
}

int RecentRunsPopover::listHeightLimit() const {
    const QRect area = ScreenFit::availableArea(anchor() ? anchor()->window() : this);
    if (!area.isValid())
        return maxListHeight;
    // Everything of the popover but the list: title, margins, spacing and the frame.
    const int rest = sizeHint().height() - scroll_->sizeHint().height() + 2 * frameWidth();
    return std::max(minListHeight, area.height() - rest);
}

void RecentRunsPopover::fitToContent() {
    const int width = scroll_->viewport()->width() > 0 ? scroll_->viewport()->width()
                                                       : RecentRunsPopover::width - 2 * margin;
    const int wanted = list_->hasHeightForWidth() ? list_->heightForWidth(width) : list_->sizeHint().height();
    const int height = std::clamp(wanted, minListHeight, std::max(minListHeight, listHeightLimit()));
    if (scroll_->height() == height && scroll_->minimumHeight() == height)
        return;
    scroll_->setFixedHeight(height);
    adjustSize();
    if (isVisible())
        ScreenFit::keepOnScreen(this);
}

bool RecentRunsPopover::eventFilter(QObject *watched, QEvent *event) {
    // A row opening or closing asks for a new layout of the list.
    if (watched == list_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
        QMetaObject::invokeMethod(this, &RecentRunsPopover::fitToContent, Qt::QueuedConnection);
    return Popover::eventFilter(watched, event);
}

void RecentRunsPopover::rebuild() {
    const QList<RunRecord> &records = model_.health().history().records();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const bool hundredths =
        model_.defaults() && model_.defaults()->boolForKey(QStringLiteral("showHundredths"));
    QList<ExpandableHistoryList::Item> items;
    for (const RunRecord &record : records) {
        items.append({record.id.toString(QUuid::WithoutBraces),
                      [record, now, hundredths] { return new RunLine(record, now, hundredths); },
                      [record, hundredths] { return new RunDetail(record, hundredths); }});
    }
    list_->setItems(items, listLimit, RunTexts::emptyText);
}
