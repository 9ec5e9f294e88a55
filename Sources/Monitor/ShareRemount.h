#pragma once

#include "Monitor/ShareMounter.h"
#include "Monitor/StationBrowser.h"
#include "Settings/FolderSlot.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ShareMountService;

// One mount of a slot's share that went missing, as a worker thread does it: knock the server, mount
// the share, and look for the folder where the share came back. It holds no state; what it finds goes
// to the reports, which the monitor has carry it to the main thread.
class ShareRemount {
public:
    struct Outcome {
        ShareMounter::Result result;
        QString path;
        QString shareURL;
        bool enabled = true;
        // Set when the share came back at another mount point and the folder exists there.
        std::optional<FolderSlot> relocated;
    };
    struct Request {
        // The slot's short label, for the log lines.
        QString label;
        QString path;
        QString url;
        bool enabled = true;
        bool allowUI = false;
        double knockTimeout = 0;
        std::function<StationBrowser::Knock(const QString &url, double timeout)> knock;
        std::shared_ptr<ShareMountService> mounts;
        std::function<FolderSlot(const QString &path, bool enabled)> picked;
    };
    struct Reports {
        // The server did not answer its knock: nothing was mounted and nothing else is reported.
        std::function<void(const QString &reason)> notAnswering;
        std::function<void(const QString &line)> log;
        std::function<void(const Outcome &outcome)> done;
    };

    static void run(const Request &request, const Reports &reports);
};
