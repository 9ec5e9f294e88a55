#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>
#include <sys/types.h>

// A walk down folders that no other account can change: from "/" to a home, and from there to the
// folders of the account's own records. Each folder on the way must belong to this account or to
// root, and be written only by this account, by its own private group, or — in a sticky folder like
// /tmp — by others who can neither rename nor remove what is not theirs. A link on the way is
// followed only when it is this account's or root's (it then lies in a folder checked already), and
// where it leads is walked by the same rules. The walk holds one open folder at a time (opened only to
// be walked through, so a folder others may only pass through is walked as well) and never resolves a
// path by name again.
class OwnFolderWalk {
public:
    // Links followed on one walk, as the kernel's own limit.
    static constexpr int maximumLinks = 40;

    OwnFolderWalk();
    ~OwnFolderWalk();
    OwnFolderWalk(const OwnFolderWalk &) = delete;
    OwnFolderWalk &operator=(const OwnFolderWalk &) = delete;

    // Walks an absolute path from "/". False with the problem set otherwise.
    bool walkTo(const QString &absolutePath);
    // Steps into `name` beneath the folder reached, making it with `makeMode` when it is missing (never
    // when the mode is 0).
    bool enter(const QString &name, mode_t makeMode = 0);

    // The folder reached; -1 before a walk or after a failed step.
    int folder() const { return fd_; }
    // The path by which the folder was reached, as the person named it.
    const QString &path() const { return path_; }
    // "<path>: <why>" of the step that failed.
    const QString &problem() const { return problem_; }

    // Why a folder with these facts cannot be trusted to stay as this account left it; empty when it
    // can.
    static QString folderProblem(const struct stat &info);
    // Whether the group is this account's own: named as the account, with no other member and no
    // other account's primary group. Only such a group may write in a folder on the way.
    static bool isPrivateGroup(gid_t group);

private:
    bool fail(const QString &path, const QString &why);
    bool step(const QString &name, mode_t makeMode);
    bool follow(const QByteArray &native, const QString &linkPath);
    bool openRoot();

    int fd_ = -1;
    int links_ = 0;
    QString path_;
    QString problem_;
};
