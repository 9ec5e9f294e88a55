#pragma once

#include "RemoteStation/PairingFiles.h"

namespace TrevantaKit {
class TransferSession;
}

// Reading the Backup Station's files through a transfer session that someone else holds and has
// logged in (the pairing sheet's folder browser). Only the reads are offered: writes throw. Every
// call blocks on the session, whose own waits are bounded.
class SessionPairingFiles : public PairingFiles {
public:
    explicit SessionPairingFiles(TrevantaKit::TransferSession &session);

    QString homeDirectory() override;
    EntryKind entryKind(const QString &path) override;
    QString readText(const QString &path) override;
    void writeText(const QString &path, const QString &contents) override;
    void writeTextWithMode(const QString &path, const QString &contents, unsigned mode) override;
    void createDirectory(const QString &path) override;
    void createDirectoryWithMode(const QString &path, unsigned mode) override;
    bool createExclusively(const QString &path, const QString &contents) override;
    void removeFile(const QString &path) override;
    void setModes(const QList<std::pair<QString, unsigned>> &modes) override;

private:
    TrevantaKit::TransferSession &session_;
};
