#pragma once

#include <QString>

#include <memory>

class HostNames;

// Whether a network host name or address means this very machine. Decided by identity only
// (loopback, this machine's host name, its own addresses), never by a name shown to people: a
// display name seen on the network must not turn a remote folder into a local one.
namespace HostIdentity {

bool isThisMachine(const QString &host, const HostNames &names);

// The host names the slots consult; the application installs the platform's at start-up. Until
// then (and in code that never installs one) the Linux implementation answers.
void setShared(std::shared_ptr<HostNames> names);
std::shared_ptr<HostNames> shared();

} // namespace HostIdentity
