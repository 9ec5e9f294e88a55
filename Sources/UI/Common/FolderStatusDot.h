#pragma once

#include "App/FolderStatusDotRule.h"
#include "Settings/SlotID.h"

#include <QWidget>

class AppModel;

// The 9-point dot before a folder that tells whether the folder monitor finds it, with the reason
// as tooltip. Follows the monitor and the settings by itself.
class FolderStatusDot : public QWidget {
    Q_OBJECT
public:
    static constexpr int diameter = 9;

    FolderStatusDot(AppModel &model, const SlotID &id, QWidget *parent = nullptr);

    const FolderStatusDotRule &rule() const { return rule_; }
    static QColor colour(FolderStatusDotRule::Colour colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppModel &model_;
    SlotID id_;
    FolderStatusDotRule rule_;
};
