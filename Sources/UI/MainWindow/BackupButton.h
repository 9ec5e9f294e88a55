#pragma once

#include "UI/Common/ProminentButton.h"

class AppModel;

// "Backup Now" while no run runs (disabled, with the first setup problem as its tooltip, while the
// setup keeps a run from starting), "Stop" while one runs. Both have the default button's look;
// the window passes Return to Backup Now itself, and only when no text field has the focus.
class BackupButton : public ProminentButton {
    Q_OBJECT
public:
    static inline const QString backupHelp = QStringLiteral("Back up all enabled sources now");
    static inline const QString stopHelp = QStringLiteral("Stop after the file being copied now");

    explicit BackupButton(AppModel &model, QWidget *parent = nullptr);

    void refresh();
    bool isStop() const;

private:
    void act();

    AppModel &model_;
};
