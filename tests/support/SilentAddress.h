#pragma once

#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// A loopback address where a connection is never answered, as at an address nothing routes to: a
// listening socket that accepts nothing, its queue of waiting connections filled by connections of its
// own, so that the kernel drops every later connection's first packet and the connecting side waits
// until it gives up. On 127.0.0.2 by default (every 127/8 address is this computer's), on the port
// given or a free one. Closed with the object.
class SilentAddress {
public:
    explicit SilentAddress(quint16 port = 0, const char *address = "127.0.0.2") : address_(address) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            return;
        const int reuse = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &where.sin_addr) != 1 ||
            ::bind(listener_, reinterpret_cast<const sockaddr *>(&where), sizeof where) != 0 ||
            ::listen(listener_, 0) != 0) {
            close();
            return;
        }
        socklen_t length = sizeof where;
        if (::getsockname(listener_, reinterpret_cast<sockaddr *>(&where), &length) != 0) {
            close();
            return;
        }
        port_ = ntohs(where.sin_port);
        // A backlog of 0 holds one connection; a few more make sure, until one goes unanswered.
        for (int i = 0; i < 8; ++i) {
            if (!connectionIsTaken(where)) {
                silent_ = true;
                return;
            }
        }
    }
    ~SilentAddress() { close(); }
    SilentAddress(const SilentAddress &) = delete;
    SilentAddress &operator=(const SilentAddress &) = delete;

    // Whether connections there now go unanswered.
    bool isSilent() const { return silent_; }
    quint16 port() const { return port_; }
    QString address() const { return QString::fromLatin1(address_); }

private:
    // Connects once more (kept open, filling the queue): whether the connection was taken within
    // half a second.
    bool connectionIsTaken(const sockaddr_in &where) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return true;
        fillers_.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0)
            return true;
        if (errno != EINPROGRESS)
            return true;
        pollfd waiting{fd, POLLOUT, 0};
        return ::poll(&waiting, 1, 500) > 0;
    }
    void close() {
        for (const int fd : fillers_)
            ::close(fd);
        fillers_.clear();
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }

    const char *address_;
    int listener_ = -1;
    quint16 port_ = 0;
    bool silent_ = false;
    std::vector<int> fillers_;
};
