#include "Monitor/ShareRemount.h"

#include "Platform/ShareAddress.h"
#include "QuorLog/LogEscape.h"

#include <QFileInfo>

void ShareRemount::run(const Request &request, const Reports &reports) {
    const QString &url = request.url;
    const StationBrowser::Knock answer = request.knock(url, request.knockTimeout);
    if (answer.kind == StationBrowser::Knock::Kind::noAnswer) {
        reports.notAnswering(answer.text);
        return;
    }
    if (answer.kind == StationBrowser::Knock::Kind::couldNotAsk)
        reports.log(QStringLiteral("%1: couldn't check the station first (%2); mounting anyway")
                        .arg(request.label, LogEscape::escaped(answer.text)));
    reports.log(QStringLiteral("%1: mounting %2")
                    .arg(request.label, LogEscape::escaped(ShareAddress::withoutPassword(url))));

    Outcome outcome;
    outcome.path = request.path;
    outcome.shareURL = url;
    outcome.enabled = request.enabled;
    outcome.result = request.mounts
                         ? ShareMounter::mount(*request.mounts, url, request.allowUI)
                         : ShareMounter::Result::failed(QStringLiteral("mounting is not available"));
    // The new place is looked at here, away from the main thread.
    if (outcome.result.mounted) {
        const auto moved = ShareMounter::relocatedPath(request.path, outcome.result.mountPoint);
        if (moved && QFileInfo::exists(*moved)) {
            FolderSlot slot = request.picked(*moved, request.enabled);
            // The share stays the one recorded, not whatever the new place reports: GVfs names the
            // host a service name resolved to, and a folder on another share must fail the identity
            // check that follows rather than become the slot's new identity.
            slot.shareURL = ShareAddress::withoutPassword(url);
            outcome.relocated = slot;
        }
    }
    reports.done(outcome);
}
