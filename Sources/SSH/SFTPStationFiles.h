#pragma once

#include "SSH/StationFiles.h"

#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/RemoteFile.h"

#include <QSet>

#include <atomic>
#include <memory>

namespace TrevantaKit {
class SFTPSession;
class StationReach;
} // namespace TrevantaKit

// The station folder over one SFTP session of the transfer kit, logged in with the master key. Each
// request runs on the session's own thread and is waited for at most the wait limit (60 s); once a
// request has not come back in time, the station is taken for dead and every later request fails at
// once with the same text instead of waiting again behind the hanging one.
class SFTPStationFiles : public StationFiles {
public:
    static constexpr double defaultWaitSeconds = 60;

    // Connects (waiting at most the limit); throws the session's error or the wait error. A run's own
    // addresses of the station (`reach`) are used where given, and so is a record of its host key
    // just read (SSHKey::hostRecord), instead of reading the known-hosts file again.
    explicit SFTPStationFiles(const SSHTarget &target, double waitSeconds = defaultWaitSeconds,
                              std::shared_ptr<TrevantaKit::StationReach> reach = nullptr,
                              std::optional<TrevantaKit::KnownHostsFile::Lookup> record = std::nullopt);
    // Disconnects in the background; nothing waits for it.
    ~SFTPStationFiles() override;
    SFTPStationFiles(const SFTPStationFiles &) = delete;
    SFTPStationFiles &operator=(const SFTPStationFiles &) = delete;
    // The limit for every later request; the login keeps the one it was made with.
    void setWaitSeconds(double seconds) { waitSeconds_ = seconds; }

    const SSHTarget &target() const override { return target_; }
    QList<StationEntry> listFiles(QStringList *unusable = nullptr, QStringList *unlisted = nullptr) override;
    StationFileState check(const QString &rel) override;
    std::optional<QString> folderProblem(const QString &folderRel) override;
    void forgetFolders() override { folders_.clear(); }
    void deleteFile(const QString &rel) override;
    // Several requests in flight at once over the session (SFTPSession::linkStatuses and
    // deleteFilesExactly); a wait that ends without an answer fails every file asked about.
    QList<StationFileLook> checkEach(const QStringList &rels) override;
    QList<std::exception_ptr> deleteEach(const QStringList &rels) override;
    bool removeFolderIfEmpty(const QString &rel, QString *refused = nullptr) override;

    // The station root: the remote folder without one trailing "/", as the server resolves it the
    // first time it is needed (so a link the person chose as the station folder is taken once, and
    // nothing below it is ever reached through a link).
    QString root();
    // The remote path of a relative path; the root itself for the empty one.
    QString remotePath(const QString &rel);
    bool isDead() const { return dead_; }

private:
    template <class T> T wait(std::function<T()> operation);
    // LSTAT of one remote path; nothing when there is no such entry.
    std::optional<TrevantaKit::RemoteFile> entryAt(const QString &path);
    // Why the folder (relative, "" for the station folder) is not a real folder now, looking at it
    // and each folder above it; nothing when they all are.
    std::optional<QString> chainProblem(const QString &folderRel, bool remember);
    // The station folder ("") and each folder down to the one given, in that order.
    static QStringList chainOf(const QString &folderRel);
    // Why the entry found for one of those folders is not a real folder; nothing when it is.
    static std::optional<QString> stepProblem(const QString &step,
                                              const std::optional<TrevantaKit::RemoteFile> &entry);
    // The file's state from what its folders and its own entry were found to be.
    static StationFileState stateOf(const QString &rel, const std::optional<QString> &folderProblem,
                                    const std::optional<TrevantaKit::RemoteFile> &entry);
    // Hands the session to the background to disconnect.
    void letGo();

    SSHTarget target_;
    std::shared_ptr<TrevantaKit::SFTPSession> session_;
    double waitSeconds_;
    std::atomic<bool> dead_{false};
    std::optional<QString> resolvedRoot_;
    // Folders already found real since the last forgetFolders().
    QSet<QString> folders_;
};
