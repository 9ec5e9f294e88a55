#pragma once

#include "App/ConnectionTagLook.h"
#include "Settings/FolderSlot.h"

#include <QWidget>

// The small badge that tells how a folder is reached: its symbol and label in the tint, on a
// capsule of the tint at 12 %, with the explanation as tooltip.
class ConnectionTag : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionTag(const FolderSlot &slot, QWidget *parent = nullptr);

    void setSlot(const FolderSlot &slot);
    const ConnectionTagLook &look() const { return look_; }
    QString text() const { return look_.label; }

    static QColor tintColor(ConnectionTagLook::Tint tint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont badgeFont() const;

    FolderSlot slot_;
    ConnectionTagLook look_;
};
