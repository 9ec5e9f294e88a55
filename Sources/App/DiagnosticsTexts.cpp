/*
 * Turns what the folder monitor, the station browser and the settings know into the short lines of
 * a diagnostics view. The functions keep no state and ask for nothing to be refreshed, so each
 * line is only as current as the values passed in.
 */
#include "App/DiagnosticsTexts.h"

#include "Records/TimeTexts.h"
#include "Monitor/StationBrowser.h"
#include "Settings/ArchiveSettings.h"

#include <algorithm>
#include <cmath>

namespace DiagnosticsTexts {

QString statusWord(const std::optional<FolderMonitor::Status> &status) {
    if (!status)
        return QStringLiteral("checking…");
    switch (status->kind) {
    case FolderMonitor::Status::Kind::unavailable:
        return status->reason;
    case FolderMonitor::Status::Kind::notSet:
        return QStringLiteral("not set / off");
    case FolderMonitor::Status::Kind::checking:
        return QStringLiteral("checking…");
    case FolderMonitor::Status::Kind::ok:
        return QStringLiteral("available");
    }
    // Reached only by a kind outside the enumerators; without a default case the compiler can
    // still warn when a new kind has no case.
    return QStringLiteral("checking…");
}

// The lookup is an exact match, so the set must hold names spelled as stationName returns them. A
// URL with a plain address yields no station name and is never reported as missing from the
// network.
QString shareLine(const QString &shareURL, const QSet<QString> &listed) {
    QString state;
    const std::optional<QString> station = StationBrowser::stationName(shareURL);
    if (!station)
        state = QStringLiteral("n/a (address, not a network discovery name)");
    else if (listed.contains(*station))
        state = QStringLiteral("listed");
    else
        state = QStringLiteral("NOT listed");
    return shareURL + QStringLiteral("  ·  network discovery: ") + state;
}

QString mountFailuresLine(int failures, const std::optional<QDateTime> &nextTry, bool hundredths) {
    QString line = QStringLiteral("mount failures: ") + QString::number(failures);
    if (nextTry)
        line += QStringLiteral(", next try ") +
                TimeTexts::timeText(*nextTry, TimeTexts::DateStyle::omitted, hundredths);
    return line;
}

QString locationLine(const FolderSlot &slot) {
    return slot.isConfigured() ? slot.locationText() : QStringLiteral("(no folder)");
}

// Two slots on the same station give one entry, and slots without a share URL or with a plain
// address give none.
QSet<QString> stationNamesInUse(const ArchiveSettings &settings) {
    QSet<QString> names;
    for (const SlotID &id : settings.slotIDs()) {
        const FolderSlot slot = settings.slot(id);
        if (!slot.shareURL)
            continue;
        if (const std::optional<QString> name = StationBrowser::stationName(*slot.shareURL))
            names.insert(*name);
    }
    return names;
}

QString loginResultText(const QString &message, double elapsedSeconds) {
    // Infinite and NaN times become 0, and so do negative ones. The upper bound keeps the cast to
    // a 64-bit integer in range. For example, 0.0129 seconds is 12.9 and shows as 12 ms.
    const double ms = std::isfinite(elapsedSeconds) ? std::clamp(elapsedSeconds * 1000.0, 0.0, 1.0e15) : 0.0;
    return message + QStringLiteral(" (") + QString::number(static_cast<qint64>(std::trunc(ms))) +
           QStringLiteral(" ms)");
}

QString stationsBoxTitle(qsizetype count) {
    return QStringLiteral("File-sharing computers on the network (Avahi _smb._tcp) — ") +
           QString::number(count);
}

} // namespace DiagnosticsTexts
