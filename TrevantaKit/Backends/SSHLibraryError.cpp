/*
 * Turns libssh's last error into trimmed text, with a fixed sentence for a null session or a blank
 * error.
 */
#include "TrevantaKit/Backends/SSHLibraryError.h"

#include <libssh/libssh.h>

namespace TrevantaKit::SSHLibraryError {

QString text(ssh_session_struct *session) {
    const QString words = session ? QString::fromUtf8(ssh_get_error(session)).trimmed() : QString();
    return words.isEmpty() ? QStringLiteral("the SSH library gave no reason") : words;
}

} // namespace TrevantaKit::SSHLibraryError
