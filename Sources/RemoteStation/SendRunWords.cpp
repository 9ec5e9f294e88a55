#include "RemoteStation/SendRunWords.h"

#include "QuorLog/LogEscape.h"
#include "RemoteStation/SendRecords.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

using LogEscape::esc;

// How many unconfirmed files the log line names; the rest are counted.
constexpr qsizetype kNamedUnconfirmed = 3;

// rsync wrote every file, yet another stands under the name: another station's send of the same name
// replaced it at that moment, and the receive helper kept this one aside.
QString replacedMeanwhileReason() {
    return QStringLiteral("another station's file of that name arrived at the same moment — this one is kept "
                          "in ") +
           SendRecords::keptFolderName + QStringLiteral(" on the Backup Station, and here");
}

// Why a sent file is not confirmed: rsync's own line about it, else what the listing after the send
// shows of it.
QString unconfirmedReason(const LocalSendFile &file, const StationListing &after,
                          const QStringList &rsyncLines, bool rsyncSucceeded) {
    if (rsyncSucceeded && after.contains(file.rel))
        return replacedMeanwhileReason();
    for (const QString &line : rsyncLines) {
        if (line.contains(QLatin1Char('"') + file.rel + QLatin1Char('"')) ||
            line.endsWith(QStringLiteral(": ") + file.rel) ||
            line.endsWith(QStringLiteral(": ./") + file.rel) ||
            line.contains(QStringLiteral("/") + file.rel + QLatin1Char('"')))
            return line;
    }
    const auto listed = after.constFind(file.rel);
    // Placed, yet listed only in lower case: the disk's driver shows every name so, and nothing this
    // station sends with a capital is ever confirmed until the disk is mounted otherwise.
    if (listed == after.constEnd() && file.rel != file.rel.toLower() && after.contains(file.rel.toLower()))
        return QStringLiteral("the Backup Station lists it only as %1: its disk shows every name in lower "
                              "case, as NTFS does when mounted with the “ignore_case” option, so it stays "
                              "here; mount that disk again without the “ignore_case” option (as the desktop "
                              "mounts it when it is plugged in) and it is archived as it is")
            .arg(file.rel.toLower());
    if (listed == after.constEnd())
        return QStringLiteral("not there after the send");
    if (listed->size != file.size)
        return QStringLiteral("%1 bytes there, %2 here").arg(listed->size).arg(file.size);
    return QStringLiteral("its date there differs");
}

} // namespace

QString SendRunWords::plural(qint64 count, const QString &word) {
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

QString SendRunWords::unconfirmedNames(const QList<LocalSendFile> &files, const StationListing &after,
                                       const QString &rsyncError, bool rsyncSucceeded) {
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    QStringList rsyncLines;
    for (const QString &line : rsyncError.split(breaks, Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            rsyncLines << line.trimmed();
    QStringList named;
    for (qsizetype i = 0; i < files.size() && i < kNamedUnconfirmed; ++i)
        named << esc(files.at(i).rel) + QStringLiteral(" (") +
                     esc(unconfirmedReason(files.at(i), after, rsyncLines, rsyncSucceeded)) +
                     QLatin1Char(')');
    if (files.size() > kNamedUnconfirmed)
        named << QStringLiteral("and %1 more").arg(files.size() - kNamedUnconfirmed);
    return named.join(QStringLiteral(", "));
}
