#pragma once

#include "Copy/Fd.h"

#include <QString>

#include <optional>
#include <sys/types.h>

// A pull's own folder beneath the destination where rsync writes each file before it renames it into the
// archive, so that a half-written file never stands in the archive, not even under a hidden name, when
// rsync is ended mid-file. It lies on the archive's disk, so the final rename stays one step, and holds
// nothing but rsync's temporary files and the mark that names it this program's: the pull removes it and
// what is in it when it ends, knowing it by the identity it had when it was made. A folder left by a pull
// that was killed is taken away by a later one once the mark proves it ours and no pull holds it.
class TransferScratch {
public:
    // The name every such folder begins with, and its mark's name inside it.
    static constexpr const char *namePrefix = ".kestrune-transfer-";
    static constexpr const char *markName = "kestrune-transfer";

    TransferScratch() = default;
    TransferScratch(const TransferScratch &) = delete;
    TransferScratch &operator=(const TransferScratch &) = delete;
    ~TransferScratch() { remove(); }

    // Makes a folder of a new name beneath the open destination folder; the reason it could not be made
    // otherwise.
    std::optional<QString> make(int rootFd, const QString &rootPath);
    // Its path, for rsync; empty unless made.
    const QString &path() const { return path_; }
    // Removes what is in it and the folder; a part that cannot go is logged. True when nothing of it is
    // left. Safe to call again.
    bool remove();

    // Removes the folders beneath the destination that earlier pulls made and could not remove (the
    // program was killed): only one that carries this program's mark, belongs to this account and no
    // running pull holds. Any other folder of such a name is left where it is and logged.
    static void removeLeftovers(int rootFd, const QString &rootPath);

private:
    // Takes over an open folder known as `name` beneath the root.
    void adopt(int rootFd, const QString &rootPath, const QByteArray &name, Fd folder, const struct stat &st);

    Fd root_;
    QByteArray name_;
    QString path_;
    Fd folder_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
