#pragma once

#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/RemoteFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace TrevantaKit {

// Requests about many paths at once over one client, with up to `window` of them waiting for their
// answers (each carries its own id, so the server works through them while more are on the way).
// Every path gets an answer of its own, in the order given: what the server refused for one path is
// that path's failure (a TransferError naming it). Only a channel that broke or stopped answering
// throws, as the client's own calls do; what was asked of it then is unknown.
namespace SFTPPipeline {

// One path's LSTAT: the entry (nothing: the server says there is no such entry) or why not.
struct LinkStatus {
    std::optional<RemoteFile> entry;
    std::exception_ptr failure;
};

QList<LinkStatus> linkStatuses(SFTPClient &client, const QStringList &paths, int window);
// One REMOVE (a file, never a folder) per path; each path's failure, null where it was removed.
QList<std::exception_ptr> removeFiles(SFTPClient &client, const QStringList &paths, int window);

} // namespace SFTPPipeline

} // namespace TrevantaKit
