/*
 * Turns the tallies of one send into a single line of text. A failure stands alone; otherwise the
 * parts are gathered in a fixed order and joined by ", ": trouble on the Backup Station, then the
 * counts, then the files that met another one of their name, then a refusal and a stop. Some
 * counts are given even at zero, others only when there is something to tell.
 */
#include "RemoteStation/SendFolderSummary.h"

#include "Records/ByteCountText.h"
#include "RemoteStation/SendRecords.h"

#include <QStringList>

namespace {

// A few names say which; the log has every one.
QString someNames(const QStringList &names) {
    constexpr qsizetype shown = 3;
    // Five names a to e give "a, b, c and 2 more"; three or fewer are given in full, since mid()
    // stops at the end of the list.
    QString text = names.mid(0, shown).join(QStringLiteral(", "));
    if (names.size() > shown)
        text += QStringLiteral(" and %1 more").arg(names.size() - shown);
    return text;
}

} // namespace

QString SendFolderSummary::text() const {
    // A failure hides every count, even those already above zero.
    if (failure)
        return QStringLiteral("FAILED — ") + *failure;
    QStringList parts;
    if (backupStationDiskFull)
        parts << diskFullText;
    if (receiveEnded)
        parts << *receiveEnded;
    if (backupStationRecord)
        parts << QStringLiteral("on the Backup Station, ") + *backupStationRecord;
    parts << QStringLiteral("sent %1 (%2)").arg(sent).arg(ByteCountText::fileSize(sentBytes));
    parts << QStringLiteral("already there %1").arg(alreadyThere);
    parts << QStringLiteral("too new %1").arg(tooNew);
    if (backupNewer > 0)
        parts << QStringLiteral("newer on the Backup Station %1").arg(backupNewer);
    parts << QStringLiteral("deleted %1").arg(deleted);
    if (foldersRemoved > 0)
        parts << QStringLiteral("folders removed %1").arg(foldersRemoved);
    parts << QStringLiteral("errors %1").arg(errors);
    // Parts one list by whether its names are also in `otherBytes`, keeping their order. With
    // keptApart {a, b} and otherBytes {b}, false gives {a} and true gives {b}, so each name falls
    // under exactly one of the two wordings. The same test serves `notArchived` below.
    const auto split = [this](const QStringList &names, bool differing) {
        QStringList part;
        for (const QString &name : names) {
            if (otherBytes.contains(name) == differing)
                part << name;
        }
        return part;
    };
    // The count is filled in first, then folder and names together in one arg() call. Chained
    // calls would search the text already inserted, and a file name that holds "%3" would be taken
    // for a placeholder.
    if (const QStringList apart = split(keptApart, false); !apart.isEmpty())
        parts << QStringLiteral("another station's photo has the same name there %1 (this one archived "
                                "beside it in %2): %3")
                     .arg(apart.size())
                     .arg(apartFolder, someNames(apart));
    if (const QStringList apart = split(keptApart, true); !apart.isEmpty())
        parts << QStringLiteral("another station's photo, or a copy damaged there, has the same name, size "
                                "and time there but other bytes %1 (this one archived beside it in %2, that "
                                "one left as it is): %3")
                     .arg(apart.size())
                     .arg(apartFolder, someNames(apart));
    // The names go in last, after the count, so a "%" and digit in a file name is not filled in by
    // a later arg().
    if (const QStringList kept = split(notArchived, false); !kept.isEmpty())
        parts << QStringLiteral("NOT ARCHIVED %1, another station's photo has the same name there (kept "
                                "here): %2")
                     .arg(kept.size())
                     .arg(someNames(kept));
    if (const QStringList kept = split(notArchived, true); !kept.isEmpty())
        parts << QStringLiteral("NOT ARCHIVED %1, another station's photo, or a copy damaged there, has the "
                                "same name, size and time there but other bytes (kept here, that one left as "
                                "it is): %2")
                     .arg(kept.size())
                     .arg(someNames(kept));
    if (!replaced.isEmpty()) {
        parts << QStringLiteral("same name as another file there %1 (that one kept in %2 on the Backup "
                                "Station): %3")
                     .arg(replaced.size())
                     .arg(SendRecords::keptFolderName, someNames(replaced));
    }
    if (!replacedMeanwhile.isEmpty())
        parts << QStringLiteral("replaced at the same moment by another station's file of that name %1 (this "
                                "station's copy kept in %2 on the Backup Station, and here): %3")
                     .arg(replacedMeanwhile.size())
                     .arg(SendRecords::keptFolderName, someNames(replacedMeanwhile));
    if (refusal)
        parts << QStringLiteral("refused by the Backup Station: ") + *refusal;
    if (cancelled)
        parts << QStringLiteral("STOPPED");
    return parts.join(QStringLiteral(", "));
}
