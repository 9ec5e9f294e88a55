#pragma once

#include <QStringList>

struct ssh_session_struct;

namespace TrevantaKit {

// The algorithms every SFTP connect offers: libssh's own, with AES-GCM first, plus what older or
// stricter servers need (aes128-ctr with the plain HMACs, the group 14 key exchanges, ssh-rsa).
namespace SSHAlgorithms {
QStringList ciphers();
QStringList macs();
QStringList keyExchanges();
QStringList hostKeyTypes();
QStringList publicKeyTypes();
// Sets the lists on an unconnected libssh session; false (with the reason) when libssh refuses one.
bool applyTo(ssh_session_struct *session, QString *error);
} // namespace SSHAlgorithms

} // namespace TrevantaKit
