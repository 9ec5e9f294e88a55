#pragma once

#include <QString>

#include <optional>

// The folder GVfs gives a mounted SMB share under its FUSE folder: "smb-share:" and the mount's
// keys in alphabetical order, each value percent-escaped ("smb-share:port=4450,server=nas,share=photos").
// The name is GVfs's own; what the person and the remount see is the share it stands for.
namespace GvfsShareFolder {

struct Share {
    QString server;
    QString share;
    QString user;
    QString domain;
    // 0 when the folder names none (the SMB default).
    quint16 port = 0;
};

// The share a single folder name stands for; nothing for any other name, for one without a server or
// a share, and for one whose port is not a number from 1 to 65535.
std::optional<Share> parse(const QString &folderName);

// The share of the first GVfs share folder along the path.
std::optional<Share> onPath(const QString &path);

// "smb://[domain;][user@]server[:port]/share", each part percent-encoded; the default port is left out.
QString url(const Share &share);

} // namespace GvfsShareFolder
