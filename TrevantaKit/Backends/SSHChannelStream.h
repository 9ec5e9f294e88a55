#pragma once

#include "TrevantaKit/Backends/SFTPByteStream.h"

#include <QDeadlineTimer>

#include <memory>

struct ssh_session_struct;
struct ssh_channel_struct;

namespace TrevantaKit {

// An SFTP byte stream over one session channel of a logged-in libssh session (used from one thread).
// Every libssh wait inside it is bounded by the time it is given.
class SSHChannelStream : public SFTPByteStream {
public:
    // How much the server may send ahead of what has been read: enough for every request of a
    // wide transfer window to be answered without waiting for the channel to be topped up.
    static constexpr qsizetype receiveWindow = 4 * 1024 * 1024;

    // Opens a session channel and starts the "sftp" subsystem on it. Throws SFTPTimeout when the
    // server hasn't answered by the deadline, SFTPProtocolError when it refuses.
    static std::unique_ptr<SSHChannelStream> open(ssh_session_struct *session, QDeadlineTimer deadline);

    ~SSHChannelStream() override;
    SSHChannelStream(const SSHChannelStream &) = delete;
    SSHChannelStream &operator=(const SSHChannelStream &) = delete;

    qsizetype write(const char *data, qsizetype size, int waitMs) override;
    qsizetype read(char *buffer, qsizetype capacity, int waitMs) override;
    void close() override;

private:
    explicit SSHChannelStream(ssh_session_struct *session);
    void limitWaits(qint64 milliseconds);
    void quickAck();
    [[noreturn]] void failed(const char *what);

    ssh_session_struct *session_;
    ssh_channel_struct *channel_ = nullptr;
    // Bytes read since the window was last topped up to receiveWindow; starts full so that the
    // first read tops it up.
    qsizetype readSinceTopUp_ = receiveWindow;
};

} // namespace TrevantaKit
