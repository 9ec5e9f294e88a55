#pragma once

#include <QString>

struct ssh_session_struct;

namespace TrevantaKit::SSHLibraryError {

// The SSH library's own words for its session's last failure. Some failures leave none (an option
// it refuses, say); the text is then one that says so, so that a reason shown is never empty.
QString text(ssh_session_struct *session);

} // namespace TrevantaKit::SSHLibraryError
