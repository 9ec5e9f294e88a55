#pragma once

#include "App/StatusIconState.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The tray icon: on a Backup Station it shows the state the model computes (plain archive box,
// badge, turning arrows), on a Remote Station its fixed symbol. A call with an unchanged state
// leaves the icon alone; a state that the tray dropped is drawn again. Main thread.
class StatusIcon : public QObject {
    Q_OBJECT
public:
    // The symbol shown while no state has been drawn, by role.
    explicit StatusIcon(const QString &roleSymbol, QObject *parent = nullptr);
    ~StatusIcon() override;

    // Whether the desktop has a tray to show the icon in.
    static bool isTrayAvailable();

    // Creates the tray icon and shows it where the desktop has a tray.
    void show();
    // The icon is in a tray.
    bool isShown() const;
    QSystemTrayIcon *trayIcon() const { return tray_.get(); }

    // Draws the state unless it is what the icon already shows.
    void update(const StatusIconState &state);
    // The tool tip alone (a Remote Station's icon keeps its picture and says what its status says).
    void setToolTipText(const QString &text);

    const QString &lastKey() const { return lastKey_; }
    // The symbol and the text of what the icon shows now.
    QString symbol() const;
    QString accessibilityText() const;
    // How many times a picture was set on the tray (tests count redraws).
    int drawCount() const { return drawCount_; }

    // The right-click menu, built afresh each time it opens.
    void setMenuBuilder(std::function<void(QMenu &)> builder);

signals:
    // A left click (or activation) of the icon.
    void clicked(const QPoint &position);

private:
    void setIcon(const QIcon &icon, const QString &symbol, const QString &text);

    QString roleSymbol_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> menu_;
    std::function<void(QMenu &)> menuBuilder_;
    QString lastKey_;
    qint64 lastIconKey_ = 0;
    int drawCount_ = 0;
};
