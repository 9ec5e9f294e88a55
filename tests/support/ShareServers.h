#pragma once

#include "GvfsSession.h"
#include "SambaServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The test Samba server and the GVfs session that mounts it, started once for a test program's suites
// and stopped with the last of them. Where either can't run here, skipReason says why.
struct ShareServers {
    std::unique_ptr<GvfsSession> session;
    std::unique_ptr<SambaServer> samba;
    // The runtime folder of the session GVfs started in, where it serves its FUSE folder.
    QByteArray runtime;
    QString skipReason;

    static ShareServers &shared();
    // Once per program; `needsFuseFolder`: the tests read the mounted share through GVfs's local folder.
    void start(bool needsFuseFolder);
    void stop();
};
