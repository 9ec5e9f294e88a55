#pragma once

#include "UI/Common/SettingsSection.h"

class AppModel;
class DailyBarChart;
class ExpandableHistoryList;
class QLabel;

// The collapsible "Recent Backups" card of the advanced settings: a chart of the files copied per
// day over the last 14 days (when any were) and the last 20 runs, each of which unfolds into its
// details. Its open state is the preference "recentBackupsExpanded".
class RecentBackupsSection : public SettingsSection {
    Q_OBJECT
public:
    static constexpr int listLimit = 20;
    static constexpr int chartDays = 14;
    static constexpr int chartHeight = 90;

    explicit RecentBackupsSection(AppModel &model, QWidget *parent = nullptr);

    void rebuild();

    ExpandableHistoryList *list() const { return list_; }
    DailyBarChart *chart() const { return chart_; }
    QLabel *noCopiesLabel() const { return noCopies_; }
    // The "Last: …" summary in the heading, null for an empty history.
    QWidget *lastRunLabel() const { return summary_; }

private:
    AppModel &model_;
    QWidget *chartBlock_;
    DailyBarChart *chart_ = nullptr;
    QLabel *noCopies_;
    ExpandableHistoryList *list_;
    QWidget *summary_ = nullptr;
};
