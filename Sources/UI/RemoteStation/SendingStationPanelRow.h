#pragma once

#include "RemoteStation/SendingStationRowLook.h"
#include "RemoteStation/SendingStations.h"

#include <QPushButton>

#include <functional>

class QLabel;
class QPropertyAnimation;

// One Remote Station that sends to this Backup Station, as a line of the menu-bar panel: status
// symbol, name and status text. A click shows the station's folder in the file manager; hovering
// shows the station's description. Station texts are shown as plain text.
class SendingStationPanelRow : public QPushButton {
    Q_OBJECT
public:
    using Reveal = std::function<void(const QString &path)>;

    SendingStationPanelRow(const SendingStations::Station &station, bool reduceMotion, Reveal reveal,
                           QWidget *parent = nullptr);

    void setStation(const SendingStations::Station &station,
                    const QDateTime &now = QDateTime::currentDateTimeUtc());
    void setReduceMotion(bool reduceMotion);

    const SendingStations::Station &station() const { return station_; }
    const SendingStationRowLook::Look &look() const { return look_; }
    bool isPulsing() const;
    // The tooltip's text before it was escaped for display.
    const QString &plainToolTip() const { return plainToolTip_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *statusLabel() const { return status_; }
    QLabel *symbolLabel() const { return symbol_; }

    QSize sizeHint() const override;
    // Only the symbol: the panel may make the row as narrow as it must, the texts give way.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placeTexts();
    static QColor colour(SendingStationRowLook::Tint tint, const QPalette &palette);

    SendingStations::Station station_;
    QDateTime now_;
    bool reduceMotion_ = false;
    Reveal reveal_;
    SendingStationRowLook::Look look_;
    QString plainToolTip_;
    QLabel *symbol_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *status_ = nullptr;
    QPropertyAnimation *pulse_ = nullptr;
};
