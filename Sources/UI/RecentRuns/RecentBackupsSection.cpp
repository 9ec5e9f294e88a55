/*
 * Builds a collapsible card from the model's run history: a chart or a note in its place, the list
 * of runs, and a one-line summary for the heading. The constructor lays out the lasting parts
 * once; rebuild() then remakes the chart, the list items and the summary from the current records
 * when the history or the health's clock changes. The open state lives in the preferences, so a
 * change of that key calls refresh() without a rebuild.
 */
#include "UI/RecentRuns/RecentBackupsSection.h"

#include "App/AppModel.h"
#include "App/RunTexts.h"
#include "Platform/UserDefaults.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/History/DailyBarChart.h"
#include "UI/History/ExpandableHistoryList.h"
#include "UI/RecentRuns/RunDetail.h"
#include "UI/RecentRuns/RunLine.h"
#include "UI/RecentRuns/RunTint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kExpanded = QStringLiteral("recentBackupsExpanded");

// Both closures hold the shared pointer by value, so the preferences live as long as the closures
// do. Without preferences the section reads as closed and a toggle is not stored.
SettingsSection::Expansion expansion(const std::shared_ptr<UserDefaults> &defaults) {
    return {[defaults] { return defaults && defaults->boolForKey(kExpanded); },
            [defaults](bool open) {
                if (defaults)
                    defaults->set(kExpanded, open);
            }};
}

bool hundredths(const AppModel &model) {
    return model.defaults() && model.defaults()->boolForKey(QStringLiteral("showHundredths"));
}

} // namespace

RecentBackupsSection::RecentBackupsSection(AppModel &model, QWidget *parent)
    : SettingsSection(QStringLiteral("Recent Backups"), QStringLiteral("clock.arrow.circlepath"),
                      expansion(model.defaults()), nullptr, new QWidget, parent),
      model_(model) {
    auto *column = new QVBoxLayout(sectionContent());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    chartBlock_ = new QWidget(sectionContent());
    auto *chartColumn = new QVBoxLayout(chartBlock_);
    chartColumn->setContentsMargins(0, 0, 0, 6);
    chartColumn->setSpacing(8);
    auto *chartTitle = new QLabel(QStringLiteral("Files copied per day"), chartBlock_);
    chartTitle->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(chartTitle, 0.85);
    Tints::setSecondary(chartTitle);
    chartColumn->addWidget(chartTitle);
    column->addWidget(chartBlock_);
    noCopies_ = new QLabel(RunTexts::noRecentCopiesText, sectionContent());
    noCopies_->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(noCopies_, 0.85);
    Tints::setSecondary(noCopies_);
    column->addWidget(noCopies_);
    list_ = new ExpandableHistoryList(sectionContent());
    column->addWidget(list_);

    // historyChanged relays the store's recordsChanged: one rebuild per change.
    connect(&model_.health(), &BackupHealth::historyChanged, this, &RecentBackupsSection::rebuild);
    connect(&model_.health(), &BackupHealth::nowChanged, this, &RecentBackupsSection::rebuild);
    if (model_.defaults())
        connect(model_.defaults().get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == kExpanded)
                refresh();
        });
    rebuild();
}

void RecentBackupsSection::rebuild() {
    const QList<RunRecord> &records = model_.health().history().records();
    // Until the health model has a valid time, the current UTC time stands in. One value is taken
    // for the chart, the rows and the summary, so they all measure from the same moment.
    const QDateTime now =
        model_.health().now().isValid() ? model_.health().now() : QDateTime::currentDateTimeUtc();
    const bool withHundredths = hundredths(model_);

    const bool recent = RunTexts::hasRecentCopies(records, now);
    // Deleting the old chart at once also takes it out of the block's layout, so two charts never
    // stand there together. The pointer is cleared because chart() has to give null when no new
    // one is made.
    delete chart_;
    chart_ = nullptr;
    if (recent) {
        chart_ = new DailyBarChart(RunRecord::copiedFilesPoints(records), chartDays, now,
                                   QStringLiteral("Files"), Tints::accent(palette()), chartBlock_);
        chart_->setFixedHeight(chartHeight);
        chartBlock_->layout()->addWidget(chart_);
    }
    chartBlock_->setVisible(recent);
    // The note is for a history that has runs but no recent copies. With three such runs the chart
    // block is hidden and the note shown; with no runs both are hidden and the list gets its own
    // empty text.
    noCopies_->setVisible(!recent && !records.isEmpty());

    QList<ExpandableHistoryList::Item> items;
    for (const RunRecord &record : records) {
        // Each closure copies the record and the display values, so a row or its details can be
        // built after this method has returned, whatever has become of the model's list by then.
        items.append({record.id.toString(QUuid::WithoutBraces),
                      [record, now, withHundredths] { return new RunLine(record, now, withHundredths); },
                      [record, withHundredths] { return new RunDetail(record, withHundredths); }});
    }
    list_->setItems(items, listLimit, RunTexts::emptyText);

    summary_ = nullptr;
    if (const std::optional<QString> last = RunTexts::lastRunText(records, now, withHundredths)) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("lastRunLabel"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // first() needs a non-empty list, so this relies on lastRunText() giving no text for an
        // empty history. Text and mark belong together only as long as the latest run stands
        // first.
        const RunTexts::Mark mark = RunTexts::summaryMark(records.first());
        row->addWidget(new SymbolView(mark.symbol, RunTint::color(mark.tint, palette()), 12, line));
        auto *text = new QLabel(*last, line);
        text->setTextFormat(Qt::PlainText);
        Tints::setRelativeFont(text, 0.85);
        row->addWidget(text);
        summary_ = line;
    }
    setSummary(summary_);
    refresh();
}
