#pragma once

#include "RemoteStation/SendingStations.h"

#include <QDateTime>
#include <QString>

// How one sending station reads as a line of the Backup Station's menu-bar panel: its status symbol
// and colour, its status text and colour, and the tooltip. Pure rules; the row widget only shows them.
namespace SendingStationRowLook {

enum class Tint { blue, red, green, orange, secondary };

struct Look {
    QString symbol;
    Tint symbolTint = Tint::secondary;
    QString status;
    Tint statusTint = Tint::secondary;
    // The symbol pulses while the station is sending, unless Reduce Motion is on.
    bool pulses = false;

    friend bool operator==(const Look &, const Look &) = default;
};

Look look(const SendingStations::Station &station, const QDateTime &now, bool reduceMotion);
// The station's help text, a line feed and "Click to show in the file manager".
QString tooltip(const SendingStations::Station &station, const QDateTime &now);
QString tintName(Tint tint);

} // namespace SendingStationRowLook
