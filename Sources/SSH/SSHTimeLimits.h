#pragma once

#include <QtGlobal>

// How long the SSH steps wait on a station, process-wide. The program keeps the values below; a test
// on a loaded machine, where sshd may take many seconds to log anyone in, sets longer ones.
struct SSHTimeLimits {
    // ssh's login check as a whole, and the login of a run's shared connection.
    double loginSeconds = 20;
    // Finding which of a name's addresses takes a connection, and ssh's own ConnectTimeout (its
    // connect, greeting and key exchange).
    double connectSeconds = 5;
    // An SFTP session's connect, from the first packet to a working channel.
    qint64 sftpConnectSeconds = 15;
    // A Remote Station's ping of its Backup Station (a login and the receive helper's answer).
    double linkPingSeconds = 20;
    // A send ends when nothing has moved either way for this long (rsync's --timeout, which rsync
    // passes on to the receiving side): a Backup Station that stopped answering, while ssh's
    // keep-alives still hold its connection up, never holds the send longer.
    double sendIdleSeconds = 60;

    // The limits in force.
    static SSHTimeLimits current();
    static void set(const SSHTimeLimits &limits);
};
