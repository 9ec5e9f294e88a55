#include "App/SSHRefusalNotes.h"

#include "Monitor/FolderMonitor.h"
#include "SSH/SSHStation.h"

void SSHRefusalNotes::afterSource(FolderMonitor &monitor, const SourceWorkList &work, const SlotID &slot,
                                  const CopySummary &summary) {
    // A station whose changed (or unrecordable) host key refuses every run still answers its knock:
    // the source shows the refusal until a run gets through.
    for (const auto &[id, item] : work) {
        if (id != slot || item.kind != SourceWork::Kind::ssh)
            continue;
        if (summary.failure && SSHStation::isRefusal(*summary.failure))
            monitor.setSSHRefusal(slot, item.target, *summary.failure);
        else if (summary.failure && monitor.sshRefusal(slot))
            // The record of host keys can't be read: the source shows why at once, not at its next knock.
            monitor.check(slot);
        else if (!summary.failure && !summary.cancelled)
            monitor.setSSHRefusal(slot, item.target, std::nullopt);
    }
}

void SSHRefusalNotes::afterLoginTest(FolderMonitor &monitor, const SlotID &id, const SSHTarget &target,
                                     bool hostKeyRefused, bool worked, const QString &message) {
    if (hostKeyRefused)
        monitor.setSSHRefusal(id, target, message);
    else if (worked)
        monitor.setSSHRefusal(id, target, std::nullopt);
}
