/*
 * Turns the error output of ssh and rsync into short text and decides from exit status and wording
 * whether a connection broke part way. The functions share no state; lostConnectionText() only
 * words the verdict that lostConnection() gives.
 */
#include "SSH/SSHErrorText.h"

#include <QRegularExpression>
#include <QStringList>

QString SSHErrorText::oneLine(const QString &text) {
    // A run of CR and LF counts as one break, so CR LF leaves no empty part.
    static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
    QStringList lines;
    QStringList warnings;
    for (const QString &part : text.split(breaks, Qt::SkipEmptyParts)) {
        const QString line = part.trimmed();
        if (line.isEmpty())
            continue;
        (line.startsWith(QLatin1String("Warning: ")) ? warnings : lines) << line;
    }
    // "Warning: a", "b" and "c" give "b; c"; "Warning: a" alone is kept.
    return (lines.isEmpty() ? warnings : lines).join(QStringLiteral("; "));
}

bool SSHErrorText::lostConnection(int status, const QString &errorText) {
    // 10: socket I/O, 12: the data stream broke off, 30: nothing moved for rsync's --timeout, 35: the
    // other side never answered again, 255: ssh itself ended.
    if (status != 10 && status != 12 && status != 30 && status != 35 && status != 255)
        return false;
    // The signs are compared in lower case, so new ones must be written that way.
    const QString lower = errorText.toLower();
    // The other computer has no rsync (or not on the path): the transfer never began.
    if (lower.contains(QLatin1String("command not found")) || lower.contains(QLatin1String("not found")))
        return false;
    // A connection that was never made was not lost.
    if (lower.contains(QLatin1String("ssh: connect to host")) ||
        lower.contains(QLatin1String("could not resolve")))
        return false;
    // These two statuses are enough by themselves; 10, 12 and 255 also need a sign in the text.
    if (status == 30 || status == 35)
        return true;
    static const char *const signs[] = {"connection unexpectedly closed",
                                        "closed by remote host",
                                        "connection closed by",
                                        "connection reset",
                                        "broken pipe",
                                        "timed out",
                                        "timeout",
                                        "error in socket io",
                                        "error in rsync protocol data stream"};
    // Status 255 with "Connection reset by peer" is a lost connection; 255 with "Permission
    // denied" matches no sign and is not.
    for (const char *sign : signs) {
        if (lower.contains(QLatin1String(sign)))
            return true;
    }
    return false;
}

QString SSHErrorText::lostConnectionText(const QString &computer, int status) {
    return QStringLiteral(
               "the connection to %1 was lost during the transfer (rsync exit %2) — the copies that "
               "could not be checked were removed and are fetched again at the next run")
        .arg(computer.isEmpty() ? QStringLiteral("the computer") : computer)
        .arg(status);
}
