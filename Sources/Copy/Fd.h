/*
 * Ties closing a descriptor to one owner; a move leaves -1 behind, so the emptied object closes
 * nothing.
 */
#pragma once

#include <unistd.h>

#include <utility>

// An owned file descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept {
        // Without this test a self-move would close the descriptor and end up holding -1.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Closing the returned descriptor is now the caller's duty.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};
