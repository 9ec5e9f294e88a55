/*
 * Sorts a send run's local files by comparing size and modification time with what the Backup
 * Station lists, and builds the few names and texts the run needs. Classification comes first. Its
 * groups, after sending, are narrowed by the delete age, while the confirmation test is applied to
 * listings of the station's own folder. No bytes are read here, so a match on size and time is not
 * yet proof that a file may be deleted.
 */
#include "RemoteStation/SendRecords.h"

#include "QuorCore/AppBundle.h"

#include <algorithm>
#include <cmath>

namespace {

// Seconds from a to b, with milliseconds.
double recordSecondsBetween(const QDateTime &a, const QDateTime &b) {
    // Positive when b is the later moment; subtracting whole milliseconds first keeps the
    // difference exact.
    return double(b.toMSecsSinceEpoch() - a.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime cutOff(const QDateTime &now, double seconds) {
    // Far-off rules give a cut-off at the edge of what a clock shows rather than overflowing.
    const double clamped = std::clamp(seconds, -1e13, 1e13);
    // The clamp bounds the product at 1e16 milliseconds, which fits a qint64. A 10 minute age
    // subtracts 600000.
    return now.addMSecs(-qint64(std::llround(clamped * 1000.0)));
}

QString infoText(const std::optional<QVariantMap> &info, const QString &key) {
    if (!info)
        return QStringLiteral("?");
    const QVariant value = info->value(key);
    // A missing key gives an invalid QVariant, so it ends here too, as does a number.
    if (value.typeId() != QMetaType::QString)
        return QStringLiteral("?");
    return value.toString();
}

} // namespace

SendRecords::Classification SendRecords::classifyForSend(const QList<LocalSendFile> &files,
                                                         const StationListing &listing,
                                                         const SendRules &rules) {
    Classification result;
    // NaN would pass through the clamp in cutOff and reach llround, so a non-finite age counts as
    // 0.
    const double minutes = std::isfinite(rules.minAgeMinutes) ? rules.minAgeMinutes : 0;
    const QDateTime oldEnough = cutOff(rules.now, 60.0 * minutes);
    for (const LocalSendFile &file : files) {
        // A file exactly at the cut-off goes on; one dated in the future is too new.
        if (file.modified > oldEnough) {
            ++result.tooNew;
            continue;
        }
        const auto listed = listing.constFind(file.rel);
        if (listed == listing.constEnd()) {
            result.toSend.append(file);
            continue;
        }
        // With equal sizes, d = 1.5 is already there, d = 5 is another photo and d = -5 is sent.
        // With different sizes, d = -1 is still another photo, since only a local copy more than 2
        // seconds newer is sent over the listed one.
        const double d = recordSecondsBetween(file.modified, listed->modified);
        // Size and date say only that it may be this photo; deleting it asks for its bytes first.
        if (listed->size == file.size && std::fabs(d) <= timeTolerance)
            result.alreadyThere.append(file);
        else if (d >= -timeTolerance)
            result.anotherPhoto.append(file);
        else
            result.toSend.append(file);
    }
    return result;
}

QList<LocalSendFile> SendRecords::deletionCandidates(const QList<LocalSendFile> &files,
                                                     const SendRules &rules) {
    if (!rules.deleteAfterDays)
        return {};
    const QDateTime limit = cutOff(rules.now, double(*rules.deleteAfterDays) * 86400.0);
    QList<LocalSendFile> result;
    for (const LocalSendFile &file : files) {
        // A file dated exactly at the limit stays.
        if (file.modified < limit)
            result.append(file);
    }
    return result;
}

QList<LocalSendFile> SendRecords::confirmedOnBackupStation(const QList<LocalSendFile> &files,
                                                           const StationListing &listing) {
    QList<LocalSendFile> result;
    for (const LocalSendFile &file : files) {
        const auto listed = listing.constFind(file.rel);
        // Files left out here are not reported; the caller works out the rest by difference.
        if (listed == listing.constEnd() || listed->size != file.size)
            continue;
        if (std::fabs(recordSecondsBetween(file.modified, listed->modified)) <= timeTolerance)
            result.append(file);
    }
    return result;
}

bool SendRecords::isUsableApartName(const QString &stationName) {
    // Refusing a leading dot also rules out "." and "..", and a slash would add folder levels.
    return !stationName.isEmpty() && !stationName.startsWith(QLatin1Char('.')) &&
           !stationName.contains(QLatin1Char('/')) &&
           std::none_of(stationName.cbegin(), stationName.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString SendRecords::apartFolder(const QString &stationName, const QString &remoteFolder) {
    QString folder = remoteFolder;
    // For station "Studio", "photos/2024//" gives "Studio/photos/2024", and "/" gives just
    // "Studio".
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.isEmpty() ? stationName : stationName + QLatin1Char('/') + folder;
}

QString SendRecords::appVersionText() {
    return appVersionText(AppBundle::main().infoDictionary);
}

QString SendRecords::appVersionText(const std::optional<QVariantMap> &infoDictionary) {
    return infoText(infoDictionary, QStringLiteral("CFBundleShortVersionString")) + QStringLiteral(" (") +
           infoText(infoDictionary, QStringLiteral("CFBundleVersion")) + QLatin1Char(')');
}

bool SendRecords::isArchiveBookkeeping(const QString &rel) {
    return ArchiveBookkeeping::holdsBookkeepingName(rel.toStdString());
}

std::optional<QString> SendRecords::helperRefusal(const QString &errorText) {
    static const QString prefix = QStringLiteral("kestrune receive helper: ");
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        // The prefix may stand anywhere in a line. A line with nothing after it is passed over, so
        // the first non-empty reason wins.
        const qsizetype at = line.indexOf(prefix);
        if (at < 0)
            continue;
        const QString reason = line.mid(at + prefix.size()).trimmed();
        if (!reason.isEmpty())
            return reason;
    }
    return std::nullopt;
}
