#pragma once

#include "RemoteStation/PairingFiles.h"

#include <functional>
#include <memory>

namespace TrevantaKit {
class SFTPSession;
}

// The Backup Station's files over a logged-in SFTP session of the transfer kit. It neither connects
// nor closes the session; its owner does both. Every request waits at most the limit.
class SFTPPairingFiles : public PairingFiles {
public:
    static constexpr double defaultWaitSeconds = 60;
    // The kit's sessions set no modes: this sets them over a connection of its own. Throws.
    using ModeSetter = std::function<void(const QList<std::pair<QString, unsigned>> &)>;

    explicit SFTPPairingFiles(std::shared_ptr<TrevantaKit::SFTPSession> session, ModeSetter setModes = {},
                              double waitSeconds = defaultWaitSeconds);

    QString homeDirectory() override;
    EntryKind entryKind(const QString &path) override;
    QString readText(const QString &path) override;
    QString readSmallText(const QString &path, qint64 largest) override;
    void writeText(const QString &path, const QString &contents) override;
    void writeTextWithMode(const QString &path, const QString &contents, unsigned mode) override;
    void createDirectory(const QString &path) override;
    void createDirectoryWithMode(const QString &path, unsigned mode) override;
    bool createExclusively(const QString &path, const QString &contents) override;
    void removeFile(const QString &path) override;
    void setModes(const QList<std::pair<QString, unsigned>> &modes) override;
    QString resolvedPath(const QString &path) override;
    bool holdsEntries(const QString &folder) override;
    std::optional<DiskFigures> diskFigures(const QString &path) override;

private:
    void upload(const QString &path, const QString &contents, std::optional<unsigned> mode);

    std::shared_ptr<TrevantaKit::SFTPSession> session_;
    ModeSetter setModes_;
    double waitSeconds_;
};
