#include "RemoteStation/ReceiveHelperLines.h"

#include "Copy/ReceivePlacingLines.h"

#include <QStringList>

namespace {

// The files below the remote folder that the receive helper names after `what` in its lines
// ("kestrune receive: <what> <path below the station folder>").
QSet<QString> helperSaidBelow(const QString &errorText, const QString &into, const QString &what) {
    const QString prefix = QStringLiteral("kestrune receive: ") + what + QLatin1Char(' ');
    const QString folder = into.isEmpty() ? QString() : into + QLatin1Char('/');
    QSet<QString> kept;
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(prefix);
        if (at < 0)
            continue;
        const QString path = line.mid(at + prefix.size());
        if (path.startsWith(folder))
            kept.insert(path.mid(folder.size()));
    }
    return kept;
}

} // namespace

std::optional<QString> ReceiveHelperLines::takeArrivedListing(QString &errorText) {
    QStringList lines = errorText.split(QLatin1Char('\n'));
    const qsizetype begun = lines.indexOf(QLatin1String(ReceivePlacingLines::arrivedBegun));
    if (begun < 0)
        return std::nullopt;
    const qsizetype end = lines.indexOf(QLatin1String(ReceivePlacingLines::arrivedEnd), begun + 1);
    // Cut short (the receive ended while it told): what came of it goes, and the station asks itself.
    const qsizetype after = end < 0 ? lines.size() : end + 1;
    const QStringList listed = lines.mid(begun + 1, after - begun - 2);
    lines.remove(begun, after - begun);
    errorText = lines.join(QLatin1Char('\n'));
    if (end < 0)
        return std::nullopt;
    return listed.join(QLatin1Char('\n'));
}

QSet<QString> ReceiveHelperLines::keptAsideBelow(const QString &errorText, const QString &into) {
    return helperSaidBelow(errorText, into, QStringLiteral("kept aside"));
}

QSet<QString> ReceiveHelperLines::archivedBesideBelow(const QString &errorText, const QString &into) {
    return helperSaidBelow(errorText, into, QStringLiteral("archived beside"));
}

QSet<QString> ReceiveHelperLines::alreadyHeldBelow(const QString &errorText, const QString &into) {
    return helperSaidBelow(errorText, into, QStringLiteral("already held"));
}

std::optional<QString> ReceiveHelperLines::recordWords(const QString &errorText) {
    const QString start = QString::fromLatin1(ReceivePlacingLines::record);
    const QString prefix = QStringLiteral("kestrune receive: ");
    // Only a line of its own: a photo's name may hold these words too, in a line that tells of the photo.
    for (const QString &line : errorText.split(QLatin1Char('\n'))) {
        if (line.startsWith(start))
            return line.mid(prefix.size()).trimmed();
    }
    return std::nullopt;
}

bool ReceiveHelperLines::isDiskFullText(const QString &rsyncError) {
    return rsyncError.contains(QLatin1String("No space left on device")) ||
           rsyncError.contains(QLatin1String("Disk quota exceeded"));
}
