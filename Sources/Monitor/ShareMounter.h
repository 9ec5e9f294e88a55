#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

class MountLoginPrompt;
class ServiceResolver;
class ShareMountService;
struct MountError;

// Share identity of folders: which SMB share a folder is on and whether it is still the folder the user
// chose; mounting a share through the platform's ShareMountService and the texts of failed mounts.
namespace ShareMounter {

// The outcome of one mount: mounted (mountPoint set, possibly empty when the service named none) or
// failed with a text for the person.
struct Result {
    bool mounted = false;
    QString mountPoint;
    QString failure;
    // The person was asked for the login and cancelled the question.
    bool loginCancelled = false;

    static Result success(const QString &point) { return {true, point, {}}; }
    static Result failed(const QString &text) { return {false, {}, text}; }
    friend bool operator==(const Result &, const Result &) = default;
};

// "smb://<name>._smb._tcp.local", the name percent-encoded; nothing for an empty name.
std::optional<QString> bonjourURL(const QString &station);

// Mounts the share with the login the keyring keeps. With the UI allowed and a prompt installed, a
// share whose login is not stored asks the person (who may keep it in the keyring); without the UI
// it fails with the login-needed text. Blocks, also while the person reads: worker threads only.
Result mount(ShareMountService &service, const QString &shareURL, bool allowUI);

// One mount of a share runs at a time: a second mount of the same share by the same address waits
// for the running one and takes its result, so that two sources on one share never repair the same
// stale mount at once. One by another address of the server (ServerNames::of), and one that may ask the
// person behind one that might not, wait and then mount on their own. How many mounts wait so, now.
int waitingMounts();

// The prompt that mounts with the UI allowed ask through; none: nobody is asked. Any thread.
void installLoginPrompt(std::shared_ptr<MountLoginPrompt> prompt);

// The person's text for a failed mount, by what the failure means. With the share's address, a
// server that cannot be reached is named with the port tried ("station not reachable (nas, port 445)").
QString failureText(const MountError &error, const QString &shareURL = {});

// Where a folder of a share lives now that the share is mounted at mountPoint, when that moved it:
// the part below the old share folder (/Volumes/<name>, or a GVfs "smb-share:" folder) under the
// new mount point. Nothing when the path is not on such a folder, the mount point is empty or the
// path stays the same.
std::optional<QString> relocatedPath(const QString &path, const QString &mountPoint);

// The smb:// URL of the share that holds the path: a GVfs mount (".../gvfs/smb-share:server=H,share=S")
// or a kernel SMB mount (from /proc/self/mountinfo); nothing for a folder on a local volume, which
// includes a folder made in GVfs's folder while its FUSE daemon does not serve it.
std::optional<QString> remountURL(const QString &path);
// Parses a GVfs SMB mount path; nothing for any other path.
std::optional<QString> remountURLFromGvfsPath(const QString &path);

// The file-system number of the folder at the path, or nothing.
std::optional<quint64> folderID(const QString &path);

// Share URLs are compared as texts (QUrl would rewrite Bonjour host names).
// Comparison key of a share URL: lower-cased scheme, decoded lower-cased host and path without slashes
// at either end.
QString shareKey(const QString &url);
// A short label for messages: the station or host, "/" and the share path.
QString shareLabel(const QString &url);
// The same with the port when the address names one ("127.0.0.1:4450/photos"), for where the person
// must know which server answers.
QString shareLabelWithPort(const QString &url);

// Shares recorded by a station's service name ("<name>._smb._tcp.local") are mounted by GVfs under the
// host that name stands for, so the identity check asks this resolver for it. Without one such a share
// only matches a mount made under the same host text. Any thread.
void installServiceResolver(std::shared_ptr<ServiceResolver> resolver);

// A folder on a GVfs share as the person types its address: "smb://server[:port]/share/folder",
// without the login name; any other path as it is.
QString shownLocation(const QString &path);

// A sentence fragment saying why the folder at the path is not the recorded one, or nothing.
// On a GVfs share the folder number is not compared: GVfs numbers folders afresh at every mount.
std::optional<QString> identityProblem(const QString &path, const std::optional<QString> &expectedShare,
                                       const std::optional<quint64> &expectedFolderID);

} // namespace ShareMounter
