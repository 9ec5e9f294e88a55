#pragma once

#include "Settings/SlotID.h"

#include <QList>
#include <QWidget>

#include <functional>

class AppModel;
class BeaconArrow;

// The bubble under the tray icon that lists the folders with their status dots at launch; a
// click anywhere in it opens Kestrune.
class StatusBubble : public QWidget {
    Q_OBJECT
public:
    // `model` may be null: the bubble then shows only its first line.
    StatusBubble(AppModel *model, const QList<SlotID> &rows, int leftOut, bool anyUnavailable, double arrowX,
                 std::function<void()> onClick, QWidget *parent = nullptr);

    // The row texts, in order.
    QStringList rowTexts() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double arrowX_;
    std::function<void()> onClick_;
    BeaconArrow *arrow_;
    QStringList rowTexts_;
};
