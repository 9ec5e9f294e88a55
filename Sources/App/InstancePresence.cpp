#include "App/InstancePresence.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

socklen_t abstractAddress(sockaddr_un &address) {
    const QByteArray name = InstancePresence::name();
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays zero: the abstract namespace.
    const size_t length = std::min(size_t(name.size()), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.constData(), length);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace

InstancePresence::InstancePresence(QObject *parent) : QObject(parent) {}

InstancePresence::~InstancePresence() {
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

QByteArray InstancePresence::name() {
    // The home names the settings a copy would write; hashed, so the name has a fixed length and
    // says nothing of the path.
    const QByteArray home = QFile::encodeName(QDir(QDir::homePath()).canonicalPath());
    const QByteArray digest = QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(32);
    return QByteArrayLiteral("kestrune/") + QByteArray::number(geteuid()) + '/' + digest;
}

std::optional<qint64> InstancePresence::holder() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return std::nullopt;
    sockaddr_un address;
    const socklen_t length = abstractAddress(address);
    std::optional<qint64> pid;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0) {
        struct ucred credentials {};
        socklen_t size = sizeof(credentials);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid())
            pid = credentials.pid;
    }
    ::close(fd);
    return pid;
}

bool InstancePresence::hold() {
    if (fd_ >= 0)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    sockaddr_un address;
    const socklen_t length = abstractAddress(address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstancePresence::serve() {
    if (fd_ < 0 || notifier_)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        // An asker needs only the connection; a bounded number is taken per wake-up.
        for (int i = 0; i < 64; ++i) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client < 0)
                break;
            ::close(client);
        }
    });
}
