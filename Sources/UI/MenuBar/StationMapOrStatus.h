#pragma once

#include "UI/Common/FlipCard.h"

class AppModel;
class NotSetUpFace;
class QStackedLayout;
class StatusPanelSections;

// The small windows' card: the station map in front (the not-set-up face on a computer with
// neither destination nor source), the status list on the back.
class StationMapOrStatus : public FlipCard {
    Q_OBJECT
public:
    StationMapOrStatus(AppModel &model, bool showingStatus, bool inPanel, QWidget *parent = nullptr);

    // The map, or null where no map can be made.
    QWidget *map() const { return map_; }
    NotSetUpFace *notSetUpFace() const { return notSetUp_; }
    StatusPanelSections *sections() const { return sections_; }
    // The not-set-up face is in front.
    bool showsNotSetUp() const;
    void refreshFront();

private:
    static QWidget *makeFront(bool inPanel);

    AppModel &model_;
    QWidget *map_ = nullptr;
    NotSetUpFace *notSetUp_ = nullptr;
    QStackedLayout *stack_ = nullptr;
    StatusPanelSections *sections_ = nullptr;
};
