#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct ssh_key_struct;

namespace TrevantaKit {

// The program's own known-hosts file as the SFTP library reads it: the keys on record for one name
// (plain or hashed, as ssh writes them), and the replacement of those keys by the one a person
// confirmed. Any thread; the file is read only when it is a regular file of a sane size and written
// by a new file renamed into place.
namespace KnownHostsFile {

struct RecordedKey {
    QString keyType;
    // "SHA256:" and the unpadded base64 digest, as OpenSSH prints it.
    QString fingerprint;
};

// "SHA256:…" of a key, empty when the library can't hash it.
QString fingerprint(ssh_key_struct *key);
// The keys recorded for `hostPort` ("name", or "[name]:port" off port 22), in file order.
QList<RecordedKey> recordedKeys(const QString &path, const QString &hostPort);
// Removes every line for `hostPort` and appends `entryLine` (one known-hosts line), keeping every
// other line as it was. False with the reason in `error` when the file was left unchanged.
bool replaceKeys(const QString &path, const QString &hostPort, const QByteArray &entryLine, QString *error);

} // namespace KnownHostsFile

} // namespace TrevantaKit
