#include "UI/RecentRuns/RecentRunsPopover.h"

#include "App/AppModel.h"
#include "App/RunTexts.h"
#include "Platform/UserDefaults.h"
#include "UI/Common/Tints.h"
#include "UI/History/ExpandableHistoryList.h"
#include "UI/RecentRuns/RunDetail.h"
#include "UI/RecentRuns/RunLine.h"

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
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A scroll bar only while the content is taller than the view, as the desktop's own views do.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMaximumHeight(maxListHeight);
    list_ = new ExpandableHistoryList;
    Tints::setRelativeFont(list_, 0.92);
    scroll->setWidget(list_);
    column()->addWidget(scroll);
    connect(&model_.health().history(), &HistoryStoreBase::recordsChanged, this, &RecentRunsPopover::rebuild);
    rebuild();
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
