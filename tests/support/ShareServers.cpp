/*
 * Starts a GVfs session and then a Samba server for the whole program, and keeps in skipReason the
 * first thing that stopped them from running.
 */
#include "ShareServers.h"

ShareServers &ShareServers::shared() {
    static ShareServers servers;
    return servers;
}

void ShareServers::start(bool needsFuseFolder) {
    // A failed attempt counts too: its skipReason outlives stop() and turns later calls into
    // no-ops, so nothing is tried twice.
    if (session || !skipReason.isEmpty())
        return;
    runtime = qgetenv("XDG_RUNTIME_DIR");
    session = std::make_unique<GvfsSession>();
    if (!session->unavailableReason().isEmpty()) {
        skipReason = QStringLiteral("no GVfs session: ") + session->unavailableReason();
        return;
    }
    if (needsFuseFolder) {
        if (const QString why = session->fuseUnavailableReason(); !why.isEmpty()) {
            skipReason = QStringLiteral("a mounted share needs a local folder here: ") + why;
            return;
        }
    }
    samba = std::make_unique<SambaServer>();
    if (!samba->start())
        skipReason = QStringLiteral("no test Samba server: ") + samba->reason();
}

void ShareServers::stop() {
    samba.reset();
    session.reset();
}
