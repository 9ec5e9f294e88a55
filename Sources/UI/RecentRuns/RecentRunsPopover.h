#pragma once

#include "UI/Common/Popover.h"

class AppModel;
class ExpandableHistoryList;
class QScrollArea;

// "Recent Backups" under the panel's Last/Next button: the last 10 runs, each of which unfolds
// into its details.
class RecentRunsPopover : public Popover {
    Q_OBJECT
public:
    static constexpr int listLimit = 10;
    static constexpr int width = 440;
    // The list's height where no screen is known; with one, the list grows to what the screen
    // holds.
    static constexpr int maxListHeight = 320;
    static constexpr int minListHeight = 40;

    RecentRunsPopover(AppModel &model, QWidget *anchor);

    ExpandableHistoryList *list() const { return list_; }
    QScrollArea *scrollArea() const { return scroll_; }
    // Gives the list the height of its rows, as far as the screen allows, and keeps the popover on
    // the screen.
    void fitToContent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    int listHeightLimit() const;

    AppModel &model_;
    ExpandableHistoryList *list_;
    QScrollArea *scroll_;
};
