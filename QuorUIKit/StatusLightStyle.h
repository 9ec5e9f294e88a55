#pragma once

#include <QColor>
#include <QMetaType>

class QWidget;

// The colours and behaviours of a status light. Plain value, copied freely; three ready-made
// styles.
struct StatusLightStyle {
    QColor readyColor = Qt::white;
    QColor busyColor = Qt::yellow;
    QColor problemColor = Qt::red;
    QColor fill = QColor::fromRgbF(0, 0, 0, 0.45f);
    QColor badgeText = Qt::black;
    bool busyRing = true;
    bool problemThrob = true;
    bool colorFade = true;
    bool shadow = true;
    // Seconds a busy state stays drawn at least.
    double minimumBusyDisplay = 0.6;

    static const StatusLightStyle &standard();
    // The standard style with a green ready colour.
    static const StatusLightStyle &neon();
    // The standard style without motion.
    static const StatusLightStyle &still();

    // A copy with busyRing, problemThrob and colorFade off.
    StatusLightStyle withoutMotion() const;

    bool operator==(const StatusLightStyle &) const = default;
};
Q_DECLARE_METATYPE(StatusLightStyle)

// Sets the status light style of `view` and every status light inside it.
void setStatusLightStyle(QWidget *view, const StatusLightStyle &style);
// The style in effect at `view`: its own or its nearest ancestor's, else the standard one.
StatusLightStyle statusLightStyle(const QWidget *view);
