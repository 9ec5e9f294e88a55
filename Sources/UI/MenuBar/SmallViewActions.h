#pragma once

#include "UI/Common/SmallWindowButtons.h"

#include <QWidget>

#include <functional>

class AppModel;
class MapStatusFlipButton;
class PanelBackupButton;
class QPushButton;

// The action row of both small windows: the admin lock, Backup Now (or Set Up… on a computer that
// is not set up at all), the card's flip button and, in the tray icon's panel only, Quit.
class SmallViewActions : public QWidget {
    Q_OBJECT
public:
    // `model` may be null (no model alive): the row then offers a Backup Now that does nothing.
    SmallViewActions(AppModel *model, bool inPanel, bool showingStatus, std::function<void()> onFlip,
                     QWidget *parent = nullptr);

    void setShowingStatus(bool showingStatus);
    void refresh();

    QPushButton *lockButton() const { return lockButtons_.lock; }
    QPushButton *unlockButton() const { return lockButtons_.unlock; }
    QPushButton *setUpButton() const { return setUp_; }
    QPushButton *backupButton() const { return backup_; }
    MapStatusFlipButton *flipButton() const { return flip_; }
    QPushButton *quitButton() const { return quit_; }

private:
    AppModel *model_;
    bool inPanel_;
    SmallWindowButtons::LockButtons lockButtons_;
    QPushButton *setUp_ = nullptr;
    QPushButton *backup_ = nullptr;
    MapStatusFlipButton *flip_ = nullptr;
    QPushButton *quit_ = nullptr;
};
