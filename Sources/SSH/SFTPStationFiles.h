#pragma once

#include "SSH/StationFiles.h"

#include <atomic>
#include <memory>

namespace TrevantaKit {
class SFTPSession;
}

// The station folder over one SFTP session of the transfer kit, logged in with the master key. Each
// request runs through waitForAsync with the wait limit (60 s); once a request has not come back in
// time, the station is taken for dead and every later request fails at once with the same text
// instead of waiting again behind the hanging one.
class SFTPStationFiles : public StationFiles {
public:
    static constexpr double defaultWaitSeconds = 60;

    // Connects (waiting at most the limit); throws the session's error or the wait error.
    explicit SFTPStationFiles(const SSHTarget &target, double waitSeconds = defaultWaitSeconds);
    // Disconnects in the background; nothing waits for it.
    ~SFTPStationFiles() override;
    SFTPStationFiles(const SFTPStationFiles &) = delete;
    SFTPStationFiles &operator=(const SFTPStationFiles &) = delete;

    const SSHTarget &target() const override { return target_; }
    QList<StationEntry> listFiles(QStringList *unusable = nullptr) override;
    std::optional<StationEntry> info(const QString &rel) override;
    void deleteFile(const QString &rel) override;
    bool removeFolderIfEmpty(const QString &rel) override;

    // The station root: the remote folder without one trailing "/".
    QString root() const;
    // The remote path of a relative path; the root itself for the empty one.
    QString remotePath(const QString &rel) const;
    bool isDead() const { return dead_; }

private:
    template <class T> T wait(std::function<T()> operation);

    SSHTarget target_;
    std::shared_ptr<TrevantaKit::SFTPSession> session_;
    double waitSeconds_;
    std::atomic<bool> dead_{false};
};
