#pragma once

#include "Settings/SlotID.h"
#include "UI/MenuBar/BeaconBubble.h"

#include <QList>

#include <functional>

class AppModel;

// The bubble under the tray icon that lists the folders with their status dots at launch; a
// click anywhere in it opens Kestrune.
class StatusBubble : public BeaconBubble {
    Q_OBJECT
public:
    // `model` may be null: the bubble then shows only its first line.
    StatusBubble(AppModel *model, const QList<SlotID> &rows, int leftOut, bool anyUnavailable, double arrowX,
                 std::function<void()> onClick, QWidget *parent = nullptr);

    // The row texts, in order.
    QStringList rowTexts() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> onClick_;
    QStringList rowTexts_;
};
