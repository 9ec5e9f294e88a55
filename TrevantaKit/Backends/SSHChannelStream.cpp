#include "TrevantaKit/Backends/SSHChannelStream.h"

#include "TrevantaKit/Backends/SFTPPacket.h"

#include <libssh/libssh.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

namespace TrevantaKit {

namespace {
// Closing must not hang on a peer that has stopped reading.
constexpr qint64 kCloseWaitMs = 1000;
// No single libssh call is handed more than this.
constexpr qsizetype kMaxCall = 1 << 30;
} // namespace

SSHChannelStream::SSHChannelStream(ssh_session_struct *session) : session_(session) {}

SSHChannelStream::~SSHChannelStream() {
    if (channel_)
        ssh_channel_free(channel_);
}

std::unique_ptr<SSHChannelStream> SSHChannelStream::open(ssh_session_struct *session,
                                                         QDeadlineTimer deadline) {
    std::unique_ptr<SSHChannelStream> stream(new SSHChannelStream(session));
    stream->channel_ = ssh_channel_new(session);
    if (!stream->channel_)
        throw SFTPProtocolError("couldn't make an SSH channel");
    // In blocking mode libssh bounds its own waits by the session's time limit; a wait that ends
    // that way comes back as SSH_AGAIN.
    stream->limitWaits(deadline.remainingTime());
    int rc = ssh_channel_open_session(stream->channel_);
    if (rc == SSH_OK) {
        stream->limitWaits(deadline.remainingTime());
        rc = ssh_channel_request_subsystem(stream->channel_, "sftp");
    }
    if (rc == SSH_AGAIN || (rc != SSH_OK && deadline.hasExpired()))
        throw SFTPTimeout("the server didn't open the SFTP channel in time");
    if (rc != SSH_OK)
        throw SFTPProtocolError(ssh_get_error(session));
    return stream;
}

// libssh takes a time limit of zero as none at all, so the smallest limit is one millisecond.
void SSHChannelStream::limitWaits(qint64 milliseconds) {
    milliseconds = std::clamp<qint64>(milliseconds, 1, 24LL * 3600 * 1000);
    const long seconds = static_cast<long>(milliseconds / 1000);
    const long microseconds = static_cast<long>(milliseconds % 1000) * 1000;
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
}

// The server's small answers wait behind Nagle's rule until our acknowledgement of its last packet
// arrives; a delayed acknowledgement stalls every round trip by tens of milliseconds. Asking the
// kernel to acknowledge at once (it forgets after each receive, so it is asked before every wait)
// keeps the answers flowing.
void SSHChannelStream::quickAck() {
    const socket_t fd = ssh_get_fd(session_);
    if (fd == SSH_INVALID_SOCKET)
        return;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void SSHChannelStream::failed(const char *what) {
    throw SFTPProtocolError(std::string(what) + ssh_get_error(session_));
}

qsizetype SSHChannelStream::write(const char *data, qsizetype size, int waitMs) {
    if (!channel_)
        throw SFTPProtocolError("the SFTP channel is closed");
    // Bounds both the wait for the server's window and the flush of the socket; what is left
    // unflushed goes out with the next call.
    limitWaits(waitMs);
    const int n = ssh_channel_write(channel_, data, static_cast<uint32_t>(std::min(size, kMaxCall)));
    if (n < 0)
        failed("the SFTP channel failed: ");
    if (n == 0 && !ssh_channel_is_open(channel_))
        throw SFTPProtocolError("the server closed the SFTP channel");
    return n;
}

qsizetype SSHChannelStream::read(char *buffer, qsizetype capacity, int waitMs) {
    if (!channel_)
        throw SFTPProtocolError("the SFTP channel is closed");
    // A read tops the channel window up to the count it asks for. Asking for the whole window only
    // once half of it has been read keeps the server sending without pause while sparing it an
    // adjustment message for every read; in between, a read never asks for more than is left of
    // the window, so it tops nothing up.
    qsizetype count = std::min(capacity, receiveWindow - readSinceTopUp_);
    if (readSinceTopUp_ >= receiveWindow / 2) {
        count = std::min(capacity, receiveWindow);
        readSinceTopUp_ = 0;
    }
    count = std::clamp<qsizetype>(count, 1, kMaxCall);
    quickAck();
    const int n =
        ssh_channel_read_timeout(channel_, buffer, static_cast<uint32_t>(count), 0, std::max(waitMs, 0));
    if (n < 0 && n != SSH_AGAIN)
        failed("the SFTP channel failed: ");
    if (n > 0) {
        readSinceTopUp_ += n;
        return n;
    }
    if (ssh_channel_is_eof(channel_) || !ssh_channel_is_open(channel_))
        throw SFTPProtocolError("the server closed the SFTP channel");
    return 0;
}

void SSHChannelStream::close() {
    if (!channel_)
        return;
    limitWaits(kCloseWaitMs);
    if (ssh_channel_is_open(channel_)) {
        ssh_channel_send_eof(channel_);
        ssh_channel_close(channel_);
    }
    ssh_channel_free(channel_);
    channel_ = nullptr;
}

} // namespace TrevantaKit
