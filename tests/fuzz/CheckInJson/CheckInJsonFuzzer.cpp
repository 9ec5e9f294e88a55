// The check-in file a Remote Station leaves on its Backup Station: decoded, written and decoded
// again; found by the check-in scanner in a station folder; and taken in by the Backup Station's
// model of its stations, whose log lines name the station and must stay one line each.
#include "FuzzCheck.h"
#include "FuzzLogLines.h"

#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/CheckInScanner.h"
#include "RemoteStation/PushCheckIn.h"
#include "RemoteStation/SendingStations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>
#include <memory>

namespace {

std::shared_ptr<FuzzLogLines> logLines;
QTemporaryDir *root = nullptr;
QString checkInPath;

const QString kKey = QStringLiteral("Cam A");
const QString kStationFolder = QStringLiteral("Studio");

// Stale, sending, quiet again and gone: every kind of line the model writes about a station.
void takeIn(const CheckInScanner::Found &found) {
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    int notices = 0;
    SendingStations model(
        StaleAlarm{}, [] { return std::optional<QString>(); }, QString(), defaults,
        [&notices](const QString &, const QString &, const QString &) { ++notices; }, [](const QString &) {});
    // The station's own name is outside text too; as a key it reaches the same log lines.
    CheckInScanner::Found byName = found;
    byName.key = found.record.station;
    const QList<CheckInScanner::Found> both{found, byName};
    const QDateTime finished = found.record.finished;
    const QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0), QTimeZone::utc());
    model.apply(both, {found.record.station}, {}, now);
    model.apply(both, {}, {found.record.station, kKey}, now);
    model.apply(both, {}, {}, finished.addDays(2));
    model.apply(both, {}, {kKey}, finished.addSecs(1));
    FuzzCheck::require(model.stations().size() == 2, "both records are listed");
    for (const SendingStations::Station &station : model.stations()) {
        (void)station.helpText(now);
        (void)station.summary();
    }
    (void)model.staleWarnings();
    (void)model.sendingStations();
    model.apply({}, {}, {}, now);
    FuzzCheck::require(model.stations().isEmpty(), "a check-in that is gone is no longer listed");
    logLines->requireOneLineEach();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    logLines = FuzzLogLines::install();
    // In memory where there is such a folder: a file on disk makes every run wait for it.
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    root = new QTemporaryDir(folder + QStringLiteral("/kestrune-fuzz-checkin-XXXXXX"));
    const QString checkIns = root->filePath(kStationFolder + QStringLiteral("/.kestrune-stations"));
    if (!root->isValid() || !QDir().mkpath(checkIns))
        std::abort();
    checkInPath = checkIns + QLatin1Char('/') + kKey + QStringLiteral(".json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    const std::optional<PushCheckIn> record = PushCheckIn::decode(bytes);
    if (record) {
        // Dates keep whole milliseconds; after that, writing and reading change nothing.
        const std::optional<PushCheckIn> again = PushCheckIn::decode(record->encoded());
        FuzzCheck::require(again.has_value(), "a written check-in reads back");
        FuzzCheck::require(*again == *record, "a check-in survives writing and reading");
    }

    QFile file(checkInPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    const CheckInScanner::Result scanned = CheckInScanner().scan(root->path());
    if (record) {
        FuzzCheck::require(scanned.unreadable.isEmpty() && scanned.found.size() == 1,
                           "a check-in that decodes is found");
        const CheckInScanner::Found &found = scanned.found.first();
        FuzzCheck::require(found.key == kKey && found.folderName == kStationFolder && found.record == *record,
                           "the scanner reads the check-in as it decodes");
        takeIn(found);
    } else {
        FuzzCheck::require(scanned.found.isEmpty() && scanned.unreadable == QStringList{kKey},
                           "a file that is no check-in is listed as unreadable, by its key");
    }
    return 0;
}
