#pragma once

#include <QString>

#include <optional>

// The folder GVfs gives a mounted SMB share under its FUSE folder: "smb-share:" and the mount's
// keys in alphabetical order, each value percent-escaped ("smb-share:port=4450,server=nas,share=photos").
// The name is GVfs's own; what the person and the remount see is the share it stands for. Only a
// folder directly under the session's FUSE folder is such a share: the same name anywhere else (a
// folder on a memory card, say) is an ordinary folder that anybody could have named so.
namespace GvfsShareFolder {

struct Share {
    QString server;
    QString share;
    QString user;
    QString domain;
    // 0 when the folder names none (the SMB default).
    quint16 port = 0;
    friend bool operator==(const Share &, const Share &) = default;
};

// The share a single folder name stands for. Nothing for any other name, and nothing unless the name
// reads one way only: every part is key=value, no key comes twice, every value decodes, the server is
// a host name or an address, the share is one path component, and a port is plain decimal digits
// from 1 to 65535.
std::optional<Share> parse(const QString &folderName);

// Whether the text is a host name (letters, digits, "-" and "_" in dot-separated labels) or an IPv4
// or IPv6 address (the latter with or without brackets): nothing in it can end the host of an
// address early or start another part.
bool isHostName(const QString &server);

// Whether the text, already percent-decoded, is a share name: one path component that no reader of an
// address can take as a separator, a step up or in place, or a line break (no "/", "\\", control
// characters, "." or "..").
bool isShareName(const QString &share);

// The share folder that holds the absolute path when the path lies in the GVfs FUSE folder
// `gvfsFolder` (the component directly under it); nothing otherwise or when `gvfsFolder` is empty.
std::optional<QString> shareFolderOf(const QString &path, const QString &gvfsFolder);
// The share of that folder.
std::optional<Share> onPath(const QString &path, const QString &gvfsFolder);
// The same, in this session's FUSE folder ($XDG_RUNTIME_DIR/gvfs).
std::optional<Share> onPath(const QString &path);

// A folder on a share, as the share itself knows it: whatever address mounted the share (GVfs mounts it
// once per address, each at a folder of its own), one folder has one place.
struct Place {
    // The server as the share folder names it.
    QString server;
    // "<port>/<share>" and the folder's path inside the share ("445/photos/2026"); the port 445 when
    // none is named, the share name lower-cased (SMB does not tell letter case apart in it).
    QString place;
    friend bool operator==(const Place &, const Place &) = default;
};
// The place of the folder at the absolute path when it lies on a share in `gvfsFolder`; nothing otherwise.
std::optional<Place> placeOnPath(const QString &path, const QString &gvfsFolder);
// The same, in this session's FUSE folder.
std::optional<Place> placeOnPath(const QString &path);

// The absolute path as a person knows it when it lies on a share in `gvfsFolder`: the share's address
// and the path inside the share ("smb://nas/photos/2026/a.jpg"), not GVfs's folder for it; any other
// path as it is.
QString shownPath(const QString &path, const QString &gvfsFolder);
// The same, in this session's FUSE folder.
QString shownPath(const QString &path);

// The name GVfs gives the share's folder: "smb-share:" and the share's keys in alphabetical order, each
// value percent-escaped (parse reads it back as the same share).
QString folderName(const Share &share);

// The server as an address writes it, an IPv6 address in brackets, with the port unless it is the
// default: "127.0.0.1:4450", "[::1]:4450", "nas".
QString serverAndPort(const Share &share);

// "smb://[domain;][user@]server[:port]/share", each part percent-encoded; the default port is left out.
QString url(const Share &share);

} // namespace GvfsShareFolder
