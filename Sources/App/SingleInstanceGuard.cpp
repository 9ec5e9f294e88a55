/*
 * Lets one copy run and passes a later copy's request to it over a local socket. claim() comes
 * first: it takes the locks or, in a later copy, sends one line through handOver() and reads a
 * line of JSON facts back. The first copy then calls listen(), which starts the server and a timer
 * that restarts it after a stop. acceptConnection() filters the callers, and answer() replies
 * before it emits a signal. Both ends check the peer's user id before they exchange anything.
 */
#include "App/SingleInstanceGuard.h"

#include "App/InstancePresence.h"
#include "App/RunURL.h"
#include "QuorLog/LogEscape.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString kSocketName = QStringLiteral("kestrune.sock");
const QString kLockName = QStringLiteral("kestrune.lock");

struct PeerCredentials {
    qint64 pid = 0;
    uid_t uid = 0;
};

// The kernel supplies these ids (SO_PEERCRED), so they do not depend on anything the peer sends.
// None for a negative descriptor or a failed call.
std::optional<PeerCredentials> peerOf(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (descriptor < 0 || getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

// UTC with three digits of milliseconds, so 9 ms ends in ".009Z"; handOver() parses this form back
// with Qt::ISODateWithMs.
QString isoDate(const QDateTime &date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// The time limit covers the whole write: each round waits only for what is left of it. After
// false, part of the data may have been sent.
bool writeAll(int fd, const QByteArray &data, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    qsizetype written = 0;
    while (written < data.size()) {
        pollfd ready{fd, POLLOUT, 0};
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || ::poll(&ready, 1, int(left)) <= 0)
            return false;
        // With MSG_NOSIGNAL a peer that has closed gives an error here; without it, SIGPIPE would
        // end the process.
        const ssize_t n = ::send(fd, data.constData() + written, size_t(data.size() - written), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            written += n;
    }
    return true;
}

// Reads one line of at most `limit` bytes within the time limit; none when it does not come, and then
// `closed` (when given) tells whether the other side closed the connection before sending anything.
std::optional<QByteArray> readLine(int fd, qsizetype limit, int timeoutMs, bool *closed = nullptr) {
    QByteArray data;
    QElapsedTimer timer;
    timer.start();
    char buffer[1024];
    while (true) {
        // Searched before each wait, so a line already received returns without another poll.
        // Bytes after the line end are dropped.
        const qsizetype end = data.indexOf('\n');
        if (end >= 0)
            return data.left(end);
        if (data.size() > limit)
            return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || ::poll(&ready, 1, int(left)) <= 0)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // Zero bytes mean the peer closed; EINTR and EAGAIN just lead to another round. A timeout
        // leaves `closed` as the caller set it, so the caller must start it at false.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            if (closed)
                *closed = data.isEmpty();
            return std::nullopt;
        }
        if (n > 0)
            data.append(buffer, n);
    }
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString runtimeFolder, QObject *parent)
    : QObject(parent), folder_(runtimeFolder.isEmpty() ? userRuntimeFolder() : std::move(runtimeFolder)),
      launched_(QDateTime::currentDateTimeUtc()) {}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The timer goes first, so that no tick can restart a server being taken down. lock_ is
    // released last, with the members, and so outlasts the server on its socket path.
    watch_.reset();
    presence_.reset();
    if (server_)
        server_->close();
    // Its sockets count themselves out as they go, while the count is still there.
    server_.reset();
}

bool SingleInstanceGuard::preparePrivateFolder(const QString &path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat() looks at a symbolic link itself, so a link fails the folder check below wherever it
    // leads.
    if (lstat(native.constData(), &info) != 0) {
        // EEXIST is accepted because another copy may make the folder between the two calls; the
        // second lstat() then judges what stands there. Only the last level is made, so a missing
        // parent fails.
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (lstat(native.constData(), &info) != 0)
            return false;
    }
    // 077 masks the rights of group and others: mode 0700 passes, while 0750 leaves 050 and fails.
    // A folder with wider rights is refused, not changed.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

QString SingleInstanceGuard::userRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && preparePrivateFolder(runtime))
        return runtime;
    // Without the variable (su, ssh, cron) the folder the login manager keeps for the user is still
    // the one a session names.
    const QString session = QStringLiteral("/run/user/") + QString::number(geteuid());
    struct stat info {};
    // Checked for existence first, because preparePrivateFolder() would try to make a missing
    // folder, and this one is the login manager's to make.
    if (lstat(QFile::encodeName(session).constData(), &info) == 0 && preparePrivateFolder(session))
        return session;
    // The user id in the name keeps users apart in a temporary folder they share.
    const QString fallback = QDir::tempPath() + QStringLiteral("/kestrune-") + QString::number(geteuid());
    return preparePrivateFolder(fallback) ? fallback : QString();
}

bool SingleInstanceGuard::isAcceptedRequest(const QString &text) {
    return text == activateRequest || RunURL::isRunURL(text);
}

QString SingleInstanceGuard::socketPath() const {
    return folder_ + QLatin1Char('/') + kSocketName;
}

QString SingleInstanceGuard::lockPath() const {
    return folder_ + QLatin1Char('/') + kLockName;
}

bool SingleInstanceGuard::isListening() const {
    return server_ && server_->isListening();
}

SingleInstanceGuard::Claim SingleInstanceGuard::claim(const QString &request,
                                                      const std::function<void(const QString &)> &log) {
    // The line is kept for problem() even when there is no `log`; the prefix goes only into the
    // logged form.
    const auto say = [&](const QString &line) {
        problem_ = line;
        if (log)
            log(QStringLiteral("[SingleInstanceGuard] ") + line);
    };
    // Whether a copy runs is the lock's answer alone; the runtime folder only says where to hand a
    // request over, and another environment may see another one.
    presence_ = std::make_unique<InstancePresence>();
    switch (presence_->hold()) {
    case InstancePresence::State::ours:
        break;
    case InstancePresence::State::unknown:
        say(QStringLiteral("cannot tell whether another copy runs, so this one does not start — ") +
            LogEscape::escaped(presence_->problem()));
        // Replaces the whole sentence that say() stored with the bare reason, and must read it
        // before presence_ is dropped.
        problem_ = presence_->problem();
        presence_.reset();
        return Claim::failed;
    case InstancePresence::State::another:
        // Asked while presence_ still exists. Zero means no holder is known to be ending, so the
        // request can still be handed over.
        if (const qint64 pid = presence_->endingHolder()) {
            presence_.reset();
            say(QStringLiteral(
                    "the earlier copy (pid %1) is still ending: it waits for a disk that does not "
                    "answer, and ends once the disk answers or is unplugged — nothing handed over, "
                    "this copy ends")
                    .arg(pid));
            return Claim::ending;
        }
        presence_.reset();
        if (folder_.isEmpty() || !preparePrivateFolder(folder_)) {
            say(QStringLiteral("a copy already runs for this user (it holds %1), and no private runtime "
                               "folder leads to it — nothing handed over, this copy ends")
                    .arg(InstancePresence().lockPath()));
            return Claim::unreachable;
        }
        return handOver(request, say, true);
    }
    // The first copy runs even without a folder, since presence_ is already held. lock_ then stays
    // empty, which makes listen() do nothing.
    if (folder_.isEmpty() || !preparePrivateFolder(folder_)) {
        say(QStringLiteral("no private runtime folder — a later copy cannot hand a run over to this one"));
        return Claim::first;
    }
    lock_ = std::make_unique<QLockFile>(lockPath());
    // Only a lock whose process is gone counts as stale.
    lock_->setStaleLockTime(0);
    // Zero means one try without waiting. On success this copy keeps both locks.
    if (lock_->tryLock(0))
        return Claim::first;
    // A copy of this user with other settings listens in this runtime folder.
    lock_.reset();
    // This copy will not run whatever the answer is, so it gives up the settings' lock too;
    // otherwise another start could take it for the running copy.
    presence_.reset();
    return handOver(request, say, false);
}

// Sends the request and waits for the answer with plain blocking calls, so it needs no event loop.
// Each try uses a new connection. `runsForTheseSettings` only chooses the wording when no
// connection was ever made.
SingleInstanceGuard::Claim SingleInstanceGuard::handOver(const QString &request,
                                                         const std::function<void(const QString &)> &say,
                                                         bool runsForTheseSettings) {
    const QByteArray path = QFile::encodeName(socketPath());
    sockaddr_un address{};
    // The path needs room for a closing zero byte, hence >=: of the 108 bytes Linux gives
    // sun_path, a path may use 107. The structure starts zeroed, so the copy below need not add
    // that byte.
    if (path.size() >= qsizetype(sizeof(address.sun_path))) {
        say(QStringLiteral("the socket path %1 is too long").arg(socketPath()));
        return Claim::unreachable;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The first copy may hold the lock a moment before it listens, and while it serves as many later
    // copies as it takes at once it closes further connections unanswered: both are tried again.
    QElapsedTimer waited;
    waited.start();
    std::optional<QByteArray> answer;
    std::optional<PeerCredentials> peer;
    while (!answer) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Runs at the end of every pass and at each break or return, so no try leaves its
        // descriptor open.
        const auto closeSocket = qScopeGuard([fd] {
            if (fd >= 0)
                ::close(fd);
        });
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
            peer = peerOf(fd);
            // Checked before the request is written, so a listener of another user never receives
            // it.
            if (!peer || peer->uid != geteuid()) {
                say(QStringLiteral("the copy at %1 is not this user's — nothing handed over")
                        .arg(socketPath()));
                return Claim::unreachable;
            }
            // At most 4096 bytes and the line end, 4097 together, which is exactly how far
            // answer() looks.
            const QByteArray line = request.toUtf8().left(maximumRequestBytes) + '\n';
            if (writeAll(fd, line, answerTimeoutMs)) {
                bool closed = false;
                answer = readLine(fd, maximumRequestBytes, answerTimeoutMs, &closed);
                if (answer)
                    break;
                // Only a connection closed before any answer byte is tried again, as happens when
                // acceptConnection() is full. Silence or a broken-off answer ends the attempt.
                if (!closed) {
                    say(QStringLiteral("the running copy (pid %1) did not answer").arg(peer->pid));
                    return Claim::unreachable;
                }
            } else if (waited.elapsed() >= connectTimeoutMs) {
                say(QStringLiteral("the running copy (pid %1) did not take the request").arg(peer->pid));
                return Claim::unreachable;
            }
        }
        // The 10 s run from before the first try and are looked at only between steps. A try under
        // way still has up to 5 s to write and 5 s to read, so the whole wait can be longer.
        if (waited.elapsed() >= connectTimeoutMs) {
            if (peer)
                say(QStringLiteral("the running copy (pid %1) did not answer").arg(peer->pid));
            else if (runsForTheseSettings)
                say(QStringLiteral("a copy already runs for this user, but nothing answers at %1 (it may "
                                   "see another runtime folder) — nothing handed over, this copy ends")
                        .arg(socketPath()));
            else
                say(QStringLiteral("another copy holds %1 but does not answer").arg(lockPath()));
            return Claim::unreachable;
        }
        QThread::msleep(200);
    }
    // An answer that is not a JSON object becomes an empty one: the facts keep their defaults,
    // `accepted` reads as false and the claim ends as refused.
    const QJsonObject facts = QJsonDocument::fromJson(*answer).object();
    Other other;
    // Taken from the kernel's credentials, not from the "pid" in the answer.
    other.pid = peer->pid;
    const QDateTime launch =
        QDateTime::fromString(facts.value(QStringLiteral("launchDate")).toString(), Qt::ISODateWithMs);
    if (launch.isValid())
        other.launchDate = launch;
    const QString policy = facts.value(QStringLiteral("activationPolicy")).toString();
    // Only these three words are taken over, as duplicateLines() logs this text unescaped;
    // anything else stays "unknown".
    if (policy == QLatin1String("regular") || policy == QLatin1String("accessory") ||
        policy == QLatin1String("prohibited"))
        other.activationPolicy = policy;
    other.isHidden = facts.value(QStringLiteral("isHidden")).toBool();
    other.isFinishedLaunching = facts.value(QStringLiteral("isFinishedLaunching")).toBool();
    other.isActive = facts.value(QStringLiteral("isActive")).toBool();
    other.ownsMenuBar = facts.value(QStringLiteral("ownsMenuBar")).toBool();
    const QString bundle = facts.value(QStringLiteral("bundlePath")).toString();
    if (!bundle.isEmpty())
        other.bundlePath = bundle;
    other_ = other;
    return facts.value(QStringLiteral("accepted")).toBool() ? Claim::handedOver : Claim::refused;
}

void SingleInstanceGuard::noteEnding() {
    // Stopped before the server closes, or the next tick would start it again.
    watch_.reset();
    if (server_) {
        server_->close();
        QLocalServer::removeServer(socketPath());
    }
    // Marked but not dropped, since this copy still runs; a later copy's claim() asks
    // endingHolder() and returns Claim::ending.
    if (presence_)
        presence_->noteEnding();
}

bool SingleInstanceGuard::listen(const std::function<void(const QString &)> &log) {
    // Without lock_ the socket path is not this copy's to replace, so nothing starts. A second
    // call only reports the state and ignores its `log`.
    if (!lock_ || watch_)
        return isListening();
    log_ = log;
    watch_ = std::make_unique<QTimer>();
    watch_->setInterval(relistenIntervalMs);
    connect(watch_.get(), &QTimer::timeout, this, &SingleInstanceGuard::checkListening);
    // The timer runs whatever the first attempt gives, so a false result means "not yet". It needs
    // a running event loop to tick.
    watch_->start();
    return startListening();
}

bool SingleInstanceGuard::startListening() {
    // The lock is ours, so a socket left behind belongs to a copy that has ended (or to this one,
    // when its server closed).
    QLocalServer::removeServer(socketPath());
    if (!server_) {
        server_ = std::make_unique<QLocalServer>();
        // Set before listen(), which applies it to the socket file it makes.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnection);
    }
    if (server_->listen(socketPath())) {
        // down_ starts false, so a first start that works logs nothing; only a return after a
        // failure or a stop does.
        if (down_ && log_)
            log_(QStringLiteral("[SingleInstanceGuard] listening again on %1").arg(socketPath()));
        down_ = false;
        return true;
    }
    if (!down_ && log_)
        log_(QStringLiteral("[SingleInstanceGuard] cannot listen on %1 — %2; trying again every %3 s")
                 .arg(socketPath(), server_->errorString())
                 .arg(relistenIntervalMs / 1000));
    down_ = true;
    return false;
}

void SingleInstanceGuard::checkListening() {
    if (server_ && server_->isListening())
        return;
    // down_ still false means the server was up until now, so this stop is new and gets its one
    // line.
    if (!down_ && server_ && log_)
        log_(QStringLiteral("[SingleInstanceGuard] stopped listening on %1 — %2; listening again")
                 .arg(socketPath(), server_->errorString()));
    // Logged above; the start below logs only how it ends.
    down_ = true;
    startListening();
}

void SingleInstanceGuard::acceptConnection() {
    // Empties the whole queue, not just the connection the signal announced.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        const std::optional<PeerCredentials> peer = peerOf(socket->socketDescriptor());
        // With 16 sockets alive the next one is closed without a byte; its handOver() sees that
        // and tries again after 200 ms.
        if (!peer || peer->uid != geteuid() || served_ >= maximumConnections) {
            socket->abort();
            // Deleted directly, before it is counted or connected to anything, so served_ stays
            // right.
            delete socket;
            continue;
        }
        ++served_;
        // Counted down on destruction, not on disconnect, so a socket counts once whether the
        // client leaves, the time runs out or the answer is sent.
        connect(socket, &QObject::destroyed, this, [this] { --served_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its line is dropped after the time limit.
        QTimer::singleShot(answerTimeoutMs, socket, [socket] {
            // The socket is also the timer's context object, so this does not run once the socket
            // is destroyed.
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        // Bytes that arrived before the connection above was made may bring no further readyRead,
        // so they are handled here.
        if (socket->bytesAvailable() > 0)
            answer(socket);
    }
}

void SingleInstanceGuard::answer(QLocalSocket *socket) {
    // readyRead can come again before the socket is gone; the property keeps one connection to one
    // request.
    if (socket->property("answered").toBool())
        return;
    // peek() leaves an unfinished line in place, so the next call sees it from its start. The
    // extra byte is for the line end: 4096 bytes without one still wait, 4097 are dropped.
    const QByteArray pending = socket->peek(maximumRequestBytes + 1);
    const qsizetype end = pending.indexOf('\n');
    if (end < 0) {
        if (pending.size() > maximumRequestBytes)
            socket->abort();
        return;
    }
    socket->read(end + 1);
    socket->setProperty("answered", true);
    const QString request = QString::fromUtf8(pending.left(end));
    const bool accepted = isAcceptedRequest(request);

    QJsonObject facts = facts_ ? facts_() : QJsonObject();
    // Inserted after the facts from facts_, so these three replace entries of the same name.
    facts.insert(QStringLiteral("accepted"), accepted);
    facts.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    facts.insert(QStringLiteral("launchDate"), isoDate(launched_));
    // Compact JSON contains no line breaks, so the one added here is the end that readLine()
    // finds.
    socket->write(QJsonDocument(facts).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
    // Unlike abort(), this lets bytes still waiting to be written go out before it closes.
    socket->disconnectFromServer();

    if (!accepted)
        return;
    // Emitted only after the reply was flushed, so a slow slot does not use up the later copy's
    // time limit.
    if (request == activateRequest)
        emit activateReceived();
    else
        emit urlReceived(request);
}

QStringList SingleInstanceGuard::duplicateLines(qint64 ownPid, const Other &other) {
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // The texts go in with one arg() call, so a "%1" in the other copy's path is not filled in.
    // Facts it did not give show as "?".
    return {
        QStringLiteral(
            "[SingleInstanceGuard] duplicate launch detected — our pid=%1; found 1 other instance(s):")
            .arg(ownPid),
        QStringLiteral("[SingleInstanceGuard]   pid=%1 launchDate=%2 activationPolicy=%3 isHidden=%4 "
                       "isFinishedLaunching=%5 isActive=%6 ownsMenuBar=%7 bundleURL=%8")
            .arg(other.pid)
            .arg(other.launchDate ? isoDate(*other.launchDate) : QStringLiteral("?"), other.activationPolicy,
                 flag(other.isHidden), flag(other.isFinishedLaunching), flag(other.isActive),
                 flag(other.ownsMenuBar),
                 other.bundlePath ? LogEscape::escaped(*other.bundlePath) : QStringLiteral("?")),
        QStringLiteral("[SingleInstanceGuard] terminating self"),
    };
}
