#pragma once

#include <QString>

// What ssh's and rsync's error output says, in the words a window shows.
namespace SSHErrorText {

// ssh ends every message with CR LF and often writes two for one failure ("Connection timed out during
// banner exchange", "Connection to … timed out"): its lines trimmed and joined with "; ", without a
// line break or carriage return. ssh's own warnings (a key file it could not read, a host key it
// added) are left out unless nothing else is there.
QString oneLine(const QString &text);

// Whether an rsync that ended with `status` and wrote `errorText` lost its connection to the other
// computer part way (the computer restarted, its network went, its ssh server was stopped), as opposed
// to a transfer that never began or that rsync itself refused.
bool lostConnection(int status, const QString &errorText);

// "the connection to <computer> was lost during the transfer (rsync exit <status>) — the copies that
// could not be checked were removed and are fetched again at the next run".
QString lostConnectionText(const QString &computer, int status);

} // namespace SSHErrorText
