#pragma once

#include "TrevantaKit/Backends/KnownHostsFile.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// The program's own SSH identity, apart from the user's ~/.ssh: two Ed25519 key pairs (the master
// pair with which a Backup Station logs in to the computers it collects from, the station pair with
// which a Remote Station logs in to its Backup Station) and one known-hosts file, all in
// ~/Library/Application Support/Kestrune/ssh/.
namespace SSHKey {

class KeyError : public std::exception {
public:
    enum class Case {
        // ssh-keygen failed; the payload is its trimmed standard error.
        keygenFailed,
        // The public key file does not hold a key line; the payload is its path.
        unreadable,
        // A file or folder could not be made, removed, read or changed; the payload is the whole
        // description.
        fileSystem,
    };

    KeyError(Case errorCase, const QString &payload);

    Case errorCase() const { return case_; }
    const QString &payload() const { return payload_; }
    QString errorDescription() const;
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    Case case_;
    QString payload_;
    QByteArray utf8_;
};

// The ssh folder; nothing is created.
QString folderPath();
// The folder with the name appended; nothing is created.
QString fileURL(const QString &name);
QString stationKeyURL();
QString stationPublicKeyURL();
QString masterKeyURL();
QString masterPublicKeyURL();
QString knownHostsURL();

// True when a file exists at both paths.
bool pairExists(const QString &privateKey, const QString &publicKey);

// Makes a new pair at the two paths (removing what is there), with the comment prefix followed by a
// space and the computer name (the kind word stands in for a missing name). Throws KeyError.
void makeKey(const QString &privateKey, const QString &publicKey, const QString &comment,
             const QString &kind);

// The public key line of the pair, made first when needed. A private key whose public half was lost
// gets it back (the same key); only a missing or unreadable private key leads to a new pair. Throws
// KeyError.
QString stationPublicKey();
QString masterPublicKey();

// The key type and base64 words of an authorized_keys or public key line ("ssh-ed25519 AAAA…"),
// wherever options put them; empty when the line has none.
QString keyBody(const QString &text);
// The authorized_keys text with the key line appended, or nothing when a line with the same key
// body is already there.
std::optional<QString> addingKey(const QString &keyLine, const QString &authorizedKeys);

// Whether the known-hosts file holds a key for this host and port (ssh's own lookup, hashed names
// included). False when it cannot tell.
bool isKnownHost(const QString &host, std::optional<qint64> port);
// What the known-hosts file says of this host and port, read once: its keys, its revoked keys, or
// why it can't be read.
TrevantaKit::KnownHostsFile::Lookup hostRecord(const QString &host, std::optional<qint64> port);
// Removes every key of this host and port from the known-hosts file.
void forgetHost(const QString &host, std::optional<qint64> port);

} // namespace SSHKey
