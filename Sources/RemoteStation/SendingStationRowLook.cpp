/*
 * Turns one station's state into what its row shows, without keeping anything between calls. The
 * symbol and the status are chosen by two separate chains of tests, so a change in precedence has
 * to be made in both.
 */
#include "RemoteStation/SendingStationRowLook.h"

#include "RemoteStation/StationDayTime.h"

SendingStationRowLook::Look SendingStationRowLook::look(const SendingStations::Station &station,
                                                        const QDateTime &now, bool reduceMotion) {
    Look result;
    // Sending outranks stale here, so a stale station that has begun to send gets the blue arrow;
    // its overdue check-in still shows in the red tint of "sending…" below.
    if (station.sendingNow) {
        result.symbol = QStringLiteral("arrow.right.circle.fill");
        result.symbolTint = Tint::blue;
    } else if (station.stale) {
        result.symbol = QStringLiteral("clock.badge.exclamationmark");
        result.symbolTint = Tint::red;
    } else if (station.checkIn.ok && station.checkIn.failures < 1) {
        // Both are needed: a check-in marked ok that counts 1 failure falls through to the orange
        // triangle.
        result.symbol = QStringLiteral("checkmark.circle.fill");
        result.symbolTint = Tint::green;
    } else {
        result.symbol = QStringLiteral("exclamationmark.triangle.fill");
        result.symbolTint = Tint::orange;
    }
    if (station.sendingNow) {
        result.status = QStringLiteral("sending…");
        result.statusTint = station.stale ? Tint::red : Tint::secondary;
    } else if (station.stale) {
        result.status = StaleAlarm::ageText(station.staleAge.value_or(0)) + QStringLiteral(" ago");
        result.statusTint = Tint::red;
    } else {
        result.status = StationDayTime::dayTimeText(station.checkIn.finished, now);
        result.statusTint = Tint::secondary;
    }
    result.pulses = station.sendingNow && !reduceMotion;
    return result;
}

QString SendingStationRowLook::tooltip(const SendingStations::Station &station, const QDateTime &now) {
    return station.helpText(now) + QStringLiteral("\nClick to show in the file manager");
}

QString SendingStationRowLook::tintName(Tint tint) {
    switch (tint) {
    case Tint::blue:
        return QStringLiteral("blue");
    case Tint::red:
        return QStringLiteral("red");
    case Tint::green:
        return QStringLiteral("green");
    case Tint::orange:
        return QStringLiteral("orange");
    case Tint::secondary:
        return QStringLiteral("secondary");
    }
    // Reached only by a value outside the enum; the switch returns for each of the five tints.
    return QStringLiteral("secondary");
}
