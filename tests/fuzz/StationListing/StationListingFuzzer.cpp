// The Backup Station's answer to the list command, read the way the station link reads it (its
// output taken as UTF-8), written back in the helper's own form and read again, and used by the
// send rules to decide what is already there and what may be deleted.
#include "FuzzCheck.h"

#include "Copy/ReceivePlacingLines.h"
#include "QuorLog/Log.h"
#include "RemoteStation/ReceiveHelperLines.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRecords.h"

#include <QTimeZone>

#include <cstdlib>
#include <optional>

namespace {

// The helper's line for an entry, its path in the "./"-prefixed form that the reader also takes;
// the time with exactly the milliseconds it holds.
QString listLine(const QString &path, const RemoteFileInfo &info) {
    const qint64 milliseconds = info.modified.toMSecsSinceEpoch();
    const quint64 magnitude = milliseconds < 0 ? 0 - quint64(milliseconds) : quint64(milliseconds);
    const QString seconds = (milliseconds < 0 ? QStringLiteral("-") : QString()) +
                            QString::number(magnitude / 1000) + QLatin1Char('.') +
                            QStringLiteral("%1").arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
    return QString::number(info.size) + QLatin1Char('\t') + seconds + QStringLiteral("\t./") + path +
           QLatin1Char('\n');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(FuzzCheck::bytes(data, size));
    const StationListing listing = SSHBackupStationLink::parseListAnswer(text);
    FuzzCheck::require(listing.size() <= text.count(QLatin1Char('\n')) + 1, "at most one file a line");

    QString written;
    bool exactTimes = true;
    QList<LocalSendFile> same;
    for (auto it = listing.cbegin(); it != listing.cend(); ++it) {
        FuzzCheck::require(!it.key().isEmpty() && !it.key().contains(QLatin1Char('\n')),
                           "a listed path is one non-empty line");
        FuzzCheck::require(it->modified.isValid(), "a listed time is a time");
        // Beyond this a double no longer holds every millisecond of the time.
        if (std::abs(it->modified.toMSecsSinceEpoch()) >= (qint64(1) << 51))
            exactTimes = false;
        written += listLine(it.key(), *it);
        same.append(LocalSendFile{it.key(), it->size, it->modified});
    }
    if (exactTimes)
        FuzzCheck::require(SSHBackupStationLink::parseListAnswer(written) == listing,
                           "a listing survives writing and reading");

    // A local file the listing holds with its size and time is there, and confirmed once sent.
    const LocalSendFile unlisted{QStringLiteral("\n"), 1, QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc())};
    QList<LocalSendFile> local = same;
    local.append(unlisted);
    const SendRules rules{10, 0, QDateTime(QDate(9999, 12, 31), QTime(23, 59), QTimeZone::utc())};
    const SendRecords::Classification sorted = SendRecords::classifyForSend(local, listing, rules);
    const qint64 tooNewThere = sorted.tooNew;
    FuzzCheck::require(sorted.alreadyThere.size() + tooNewThere == same.size(),
                       "every listed file is already there");
    FuzzCheck::require(sorted.toSend == QList<LocalSendFile>{unlisted}, "an unlisted file is sent");
    FuzzCheck::require(SendRecords::confirmedOnBackupStation(local, listing) == same,
                       "the listing confirms exactly its own files");
    (void)SendRecords::deletionCandidates(local, rules);

    // The same bytes as a receive's lines, which may tell what arrived: the first telling is taken out
    // whole (or, cut short, dropped), and what it held is read as a listing is.
    const QString begun = QString::fromLatin1(ReceivePlacingLines::arrivedBegun);
    const auto tellings = [&begun](const QString &lines) {
        return lines.split(QLatin1Char('\n')).count(begun);
    };
    QString lines = text;
    const qsizetype before = tellings(lines);
    const std::optional<QString> told = ReceiveHelperLines::takeArrivedListing(lines);
    // A telling cut short takes whatever follows it, later tellings too.
    FuzzCheck::require(before == 0 ? tellings(lines) == 0 : tellings(lines) < before,
                       "a telling is taken out");
    FuzzCheck::require(lines.size() <= text.size(), "nothing is added to the receive's lines");
    if (told) {
        FuzzCheck::require(
            !told->split(QLatin1Char('\n')).contains(QString::fromLatin1(ReceivePlacingLines::arrivedEnd)),
            "a telling ends at its first end");
        FuzzCheck::require(told->size() < text.size(), "only what was told is taken");
        (void)SSHBackupStationLink::parseListAnswer(*told);
    }
    return 0;
}
