// The pre-login retry's reading of ssh's (or rsync's) error text, which can carry a remote path or a
// server's own words. The first byte picks the exit status; the rest is the text.
#include "FuzzCheck.h"

#include "SSH/PreLoginRetry.h"
#include "SSH/SSHError.h"
#include "SSH/SSHErrorText.h"

#include <QStringList>

namespace {

// ssh's own lines for a connection ended before login, exactly as it writes them.
const char *const kDropLines[] = {
    "kex_exchange_identification: read: Connection reset by peer",
    "kex_exchange_identification: Connection closed by remote host",
    "kex_exchange_identification: Connection timed out during banner exchange",
    "ssh_exchange_identification: read: Connection reset by peer",
    "ssh_exchange_identification: Connection closed by remote host",
    "ssh_exchange_identification: Connection timed out during banner exchange",
    "Connection timed out during banner exchange",
};
const char *const kLoginWords[] = {"permission denied", "host key verification failed",
                                   "remote host identification has changed", "authenticated"};

bool holdsDropLine(const QString &text) {
    QString lines = text;
    lines.remove(QLatin1Char('\r'));
    for (const QString &line : lines.split(QLatin1Char('\n'))) {
        for (const char *drop : kDropLines) {
            if (line == QLatin1String(drop))
                return true;
        }
    }
    return false;
}

bool holdsLoginWord(const QString &text) {
    const QString lower = text.toLower();
    for (const char *word : kLoginWords) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const int statuses[] = {255, 12, 0, 1, 23, -1};
    const int status = statuses[data[0] % std::size(statuses)];
    const QString text = QString::fromUtf8(FuzzCheck::bytes(data + 1, size - 1));
    const bool dropped = PreLoginRetry::isDroppedBeforeLogin(status, text);

    // Only ssh's own line counts, only when no login word stands anywhere, and only for ssh's and
    // rsync's statuses of a lost connection.
    const bool expected = (status == 255 || status == 12) && holdsDropLine(text) && !holdsLoginWord(text);
    FuzzCheck::require(dropped == expected, "a drop is exactly ssh's own line without login words");

    // The same text quoted inside other lines (a path in rsync's complaint) is never a drop.
    QStringList quoted;
    for (const QString &line : text.split(QLatin1Char('\n')))
        quoted << QStringLiteral("rsync: change_dir \"/") + line + QLatin1Char('"');
    FuzzCheck::require(!PreLoginRetry::isDroppedBeforeLogin(status, quoted.join(QLatin1Char('\n'))),
                       "words inside another line are no drop");

    // A login word beside a drop wins.
    FuzzCheck::require(!PreLoginRetry::isDroppedBeforeLogin(
                           status, text + QStringLiteral("\nanna@host: Permission denied (publickey).\n")),
                       "a refused login is never retried");

    // The SSH library's failures: only its two exact words for a socket that went.
    const bool libraryDrop = PreLoginRetry::isLibraryDropBeforeLogin(std::make_exception_ptr(SSHError(text)));
    FuzzCheck::require(libraryDrop == (text == QLatin1String("Socket error: Connection reset by peer") ||
                                       text == QLatin1String("Socket error: disconnected")),
                       "the library's drop is only its own words");

    // What a window shows of the same text: one line, with every line of ssh's that is no warning.
    const QString shown = SSHErrorText::oneLine(text);
    FuzzCheck::require(!shown.contains(QLatin1Char('\r')) && !shown.contains(QLatin1Char('\n')),
                       "ssh's words are shown on one line");
    FuzzCheck::require(shown.trimmed() == shown, "no blank at either end");
    // A lost connection is only told for rsync's and ssh's statuses of one, never for a refused start.
    if (SSHErrorText::lostConnection(status, text))
        FuzzCheck::require(status == 255 || status == 12 || status == 10 || status == 30 || status == 35,
                           "only a connection's statuses");
    FuzzCheck::require(
        !SSHErrorText::lostConnection(status, text + QStringLiteral("\nbash: rsync: command not found")),
        "no rsync there is no lost connection");
    return 0;
}
