#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct ssh_key_struct;

namespace TrevantaKit {

// The program's own known-hosts file as the SFTP library reads it: the keys on record for one name
// (plain or hashed, as ssh writes them), the keys revoked for it, and the replacement of the keys on
// record by the one a person confirmed. Any thread; the file is read only when it is a regular file
// (never through a link) of at most largestFile bytes, and written by a new file renamed into place.
// This reader, not the SSH library (which takes a file it can't open, or one over 16 MiB, for an
// empty one), decides whether a name has a record.
namespace KnownHostsFile {

// Far more than any known-hosts file a person keeps, and past the SSH library's own limit; a larger
// file can't be checked, and every login is refused while it is there.
inline constexpr qint64 largestFile = qint64(64) * 1024 * 1024;

struct RecordedKey {
    QString keyType;
    // "SHA256:" and the unpadded base64 digest, as OpenSSH prints it.
    QString fingerprint;
};

// What the file says of one name.
struct Lookup {
    // Why the file can't be read whole; with it, nothing below is known and no login may go on.
    std::optional<QString> problem;
    // The keys on record for the name, in file order (revoked keys not among them).
    QList<RecordedKey> keys;
    // The keys an "@revoked" line names for the name: never to be trusted.
    QList<RecordedKey> revoked;

    bool isRecorded(const QString &fingerprint) const;
    bool isRevoked(const QString &fingerprint) const;
};

// "SHA256:…" of a key, empty when the library can't hash it.
QString fingerprint(ssh_key_struct *key);
// Nothing when the file is missing or a readable regular file within the limit; else what keeps it
// from being read (a link, not a file, unreadable for this account, too large), naming the file and
// what to do. Every login checks this first: a record that can't be read checks no key.
std::optional<QString> problem(const QString &path);
// The file's word on `hostPort` ("name", or "[name]:port" off port 22).
Lookup lookUp(const QString &path, const QString &hostPort);
// The keys recorded for `hostPort`, in file order; none when the file can't be read.
QList<RecordedKey> recordedKeys(const QString &path, const QString &hostPort);
// Removes the records of `hostPort` and appends `entryLine` (one known-hosts line), keeping every
// other line as it was: a line that names other hosts beside it by plain names keeps those names,
// and marker lines ("@revoked", "@cert-authority") stay. False with the reason in `error` when the
// file was left unchanged; a file with a problem is never rewritten, nor anything a link leads to.
bool replaceKeys(const QString &path, const QString &hostPort, const QByteArray &entryLine, QString *error);

} // namespace KnownHostsFile

} // namespace TrevantaKit
