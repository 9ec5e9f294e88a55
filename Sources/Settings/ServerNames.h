#pragma once

#include <QSet>
#include <QString>

// The names one server goes by, for telling whether two hosts are one server (a share mounted by a
// name and by an address, or by two addresses, is one share).
namespace ServerNames {

// Any name or address of this computer stands for it as a whole (loopback, "localhost", its host
// name, its interfaces' addresses); an address stands for itself, written one way only; a name for
// itself and the addresses it resolved to when it was last looked up (lookUp). Two hosts share a name
// when they are one server. Looks nothing up: any thread.
QSet<QString> of(const QString &host);
// Looks up the addresses of a host name, for `of`, unless that was done in the last minutes or the
// host is an address or this computer. Blocks: worker threads only.
void lookUp(const QString &host);
// Whether a host is a name that lookUp would look up now.
bool lookupDue(const QString &host);

} // namespace ServerNames
