/*
 * Maps a date to seconds from a fixed UTC instant and then to a sine phase, so the pulse needs no
 * stored state.
 */
#include "App/FlowMap/FlowScene.h"

#include <QTimeZone>

#include <cmath>

double FlowScene::referenceSeconds(const QDateTime &date) {
    static const qint64 reference =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return double(date.toMSecsSinceEpoch() - reference) / 1000.0;
}

double FlowScene::pulseAt(const QDateTime &date) {
    return (std::sin(4 * referenceSeconds(date)) + 1) * 0.5;
}
