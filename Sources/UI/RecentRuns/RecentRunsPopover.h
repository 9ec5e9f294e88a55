#pragma once

#include "UI/Common/Popover.h"

class AppModel;
class ExpandableHistoryList;

// "Recent Backups" under the panel's Last/Next button: the last 10 runs, each of which unfolds
// into its details.
class RecentRunsPopover : public Popover {
    Q_OBJECT
public:
    static constexpr int listLimit = 10;
    static constexpr int width = 440;
    static constexpr int maxListHeight = 320;

    RecentRunsPopover(AppModel &model, QWidget *anchor);

    ExpandableHistoryList *list() const { return list_; }

private:
    void rebuild();

    AppModel &model_;
    ExpandableHistoryList *list_;
};
