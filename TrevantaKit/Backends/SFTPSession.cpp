/*
 * Keeps one SSH login with one SFTP channel on it and runs file operations over that channel. The
 * public methods are thin: they hand a job to the worker and wait, and the job works on the fields
 * of Impl, which therefore need no lock. Connecting checks the site, picks the credentials, reads
 * the host-key record, logs in and opens the channel, and keeps the results only when both the
 * login and the channel succeeded. File operations then fetch the channel at the start of their
 * job and fail as not connected when there is none. Settings for the host-key check have to be
 * made before the connect or key confirmation that is to use them.
 */
#include "TrevantaKit/Backends/SFTPSession.h"

#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/StationReach.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/Backends/ConnectionTargetCheck.h"
#include "TrevantaKit/Backends/KnownHostsFile.h"
#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/Backends/SFTPOperations.h"
#include "TrevantaKit/Backends/SSHChannelStream.h"
#include "TrevantaKit/Backends/SSHLogin.h"
#include "TrevantaKit/Backends/SessionWorker.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"

#include <QDeadlineTimer>
#include <QDir>

#include <libssh/libssh.h>

#include <algorithm>
#include <limits>

namespace TrevantaKit {

namespace {

const QString kSFTPSessionCategory = QStringLiteral("transmit");
// Time arithmetic takes a connect time limit of at most a day; a longer one waits as long as that.
constexpr qint64 kLongestConnectSeconds = 24 * 3600;

using LogEscape::esc;

// Single-request operations: a status reply names the path, anything else is underlying.
[[noreturn]] void rethrowForOperation(std::exception_ptr failure, const QString &path) {
    // SFTPStatusError has no base class, so the std::exception handler would miss it and it needs
    // a handler of its own. An exception that none of the handlers matches leaves here unchanged.
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        throw TransferError::remote(TransferError::statusCodeName(status.code), path, status.message);
    } catch (const TransferError &e) {
        // The text survives but the kind doesn't: a TransferError thrown by a step reaches the
        // caller as an underlying error. Errors whose kind must be kept have to be thrown outside
        // the try block that leads here.
        throw TransferError::underlying(e.errorDescription());
    } catch (const SFTPCancelled &) {
        throw TransferError::underlying(TransferError::cancelled().errorDescription());
    } catch (const std::exception &e) {
        throw TransferError::underlying(QString::fromUtf8(e.what()));
    }
}

// Gives a failure as one text for the log. A status without a message gives its code name alone,
// one with a message gives "name: message".
QString describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SFTPStatusError &status) {
        return TransferError::statusCodeName(status.code) +
               (status.message.isEmpty() ? QString() : QStringLiteral(": ") + status.message);
    } catch (...) {
        // Inside this handler the current exception is the one just rethrown, so the general
        // description gets the same failure.
        return TransferError::describe(std::current_exception());
    }
}

} // namespace

// The session's state and the code that runs on the worker. Its methods expect to be called from a
// worker job, since they read and change the fields without locking.
struct SFTPSession::Impl {
    explicit Impl(const TransferSite &s) : site(s) {}

    // Constant, so site() can read it from the caller's thread without waiting for the worker.
    const TransferSite site;
    // Declared before the channel, and so destroyed after it: the channel runs over this SSH
    // session and must go first. disconnect() keeps the same order by hand.
    SSHLogin::SessionHandle client;
    std::unique_ptr<SFTPClient> sftp;
    // At least 1, which setRequestsInFlight() ensures. Jobs read it when they start their
    // operation, so a change counts from the next one.
    int requestsInFlight = 64;
    // The limit for waits on an open channel. While the channel is being opened, openChannel()
    // uses the time left to its deadline instead.
    int replyTimeoutMs = SFTPClient::defaultReplyTimeoutMs;
    QString knownHostsPath = SFTPSession::defaultKnownHostsPath();
    HostKeyConfirmation confirmation;
    HostKeyRecorder recorder = KnownHostsFile::replaceKeys;
    // A caller that forgets to say otherwise meets recorded keys only.
    bool recordedKeysOnly = true;
    std::shared_ptr<StationReach> reach;
    // A record the caller has just read, taken by the next login instead of reading the file again.
    std::optional<KnownHostsFile::Lookup> givenRecord;
    // Declared last so that it stops (finishing its jobs) before the fields above go.
    SessionWorker worker;

    void connect(const std::optional<QString> &secret);
    // What the known-hosts file says of the site, read before any time limit starts: a long file takes
    // its time, which is not the server's.
    KnownHostsFile::Lookup hostRecord();
    void confirmHostKey();
    // limitMs is the time limit the deadline stands for, as the error text names it.
    std::unique_ptr<SFTPClient> openChannel(ssh_session session, const QDeadlineTimer &deadline,
                                            qint64 limitMs);
    void disconnect();
    QString startDirectory();
    QList<RemoteFile> list(const QString &path);
    // The folder and the path are taken exactly as given.
    QList<RemoteFile> listFolder(const QString &folder);
    void remove(const QString &path, bool isDirectory);
    // Both parts must be there before an operation may start. The reference is good only until
    // disconnect() drops the channel, so each job fetches it anew and doesn't keep it.
    SFTPClient &channel() {
        if (!client || !sftp)
            throw TransferError::notConnected();
        return *sftp;
    }
    // One step on the channel, run by the worker; its failure names the path as the caller gave it.
    template <class Step> auto onChannel(const QString &named, Step &&step) {
        // Capturing by reference is sound because the caller stays blocked until the job has
        // ended.
        return worker.run([&] {
            // Fetched outside the try block, so that "not connected" reaches the caller as that
            // error and isn't rewrapped as an underlying one.
            SFTPClient &c = channel();
            try {
                return step(c);
            } catch (...) {
                rethrowForOperation(std::current_exception(), named);
            }
        });
    }
};

// ---- connect -------------------------------------------------------------------------------

void SFTPSession::Impl::connect(const std::optional<QString> &secret) {
    if (!site.validated())
        throw TransferError::invalidSite(QStringLiteral("host and username are required"));
    // A second connect on a working session does nothing: the secret isn't used, and a record
    // given by setHostKeyRecord() stays for a later login.
    if (client && sftp)
        return;
    // Host and username are checked before they reach the login or the log; the problem found
    // becomes the error's text.
    if (const auto problem = ConnectionTargetCheck::problem(site.host, site.username))
        throw TransferError::invalidSite(*problem);

    SSHLogin login(site, knownHostsPath, confirmation, recorder, recordedKeysOnly, reach);
    const SSHLogin::Credentials credentials = login.authenticationMethod(secret);
    // This uses up a given record even if the login then fails, so another attempt reads the file.
    const KnownHostsFile::Lookup record = hostRecord();
    // The log names the kind of login only, not the secret. Host and username are escaped since
    // they are text from the site's settings.
    Log::shared().info(kSFTPSessionCategory,
                       QStringLiteral("SFTP connect \u2192 ") + esc(site.host) + QLatin1Char(':') +
                           QString::number(site.port) + QStringLiteral(" user=") + esc(site.username) +
                           QStringLiteral(" auth=") +
                           (credentials.isKey ? QStringLiteral("privateKey") : QStringLiteral("password")));

    // The site's time limit covers the whole connect, from the first packet to a working channel.
    // Without one, libssh's own limits bound the login and the reply limit the channel's opening.
    const qint64 t = site.connectionTimeout;
    // A limit of 30 gives 30 seconds, 100000 is cut to 86400, and 0 or a negative value means no
    // deadline.
    QDeadlineTimer deadline = t >= 1
                                  ? QDeadlineTimer(std::chrono::seconds(std::min(t, kLongestConnectSeconds)))
                                  : QDeadlineTimer(QDeadlineTimer::Forever);
    // Held in a local handle until the channel works, so a failure in the next step closes this
    // login as the exception passes.
    SSHLogin::SessionHandle session = login.openSSH(credentials, record, deadline);
    // With a limit of 30 s and a login that took 12, the channel has 18 s left, but the error text
    // still names 30. Without a site limit a fresh deadline of the reply timeout starts here,
    // after the login.
    std::unique_ptr<SFTPClient> channelClient =
        t >= 1 ? openChannel(session.get(), deadline, std::min(t, kLongestConnectSeconds) * 1000)
               : openChannel(session.get(), QDeadlineTimer(replyTimeoutMs), replyTimeoutMs);
    // Stored only now that both steps have succeeded; a throw further up leaves the fields as they
    // were, and the session still counts as not connected.
    client = std::move(session);
    sftp = std::move(channelClient);
    Log::shared().info(kSFTPSessionCategory, QStringLiteral("SFTP subsystem open on ") + esc(site.host));
}

// Opens the SFTP channel on a logged-in session by the deadline; the session is closed when that
// fails.
std::unique_ptr<SFTPClient> SFTPSession::Impl::openChannel(ssh_session session,
                                                           const QDeadlineTimer &deadline, qint64 limitMs) {
    try {
        auto channelClient = std::make_unique<SFTPClient>(SSHChannelStream::open(session, deadline));
        // An expired deadline has 0 ms left, which becomes 1 ms so that the wait fails quickly.
        // The deadline must be a finite one: an endless one reports -1 and would be cut to 1 ms
        // too. The longest limit, a day or 86400000 ms, fits an int.
        channelClient->setReplyTimeout(static_cast<int>(
            std::clamp<qint64>(deadline.remainingTime(), 1, std::numeric_limits<int>::max())));
        channelClient->open();
        // The shortened limit was for opening only. Left in place, it would cut off later
        // operations after whatever little time the connect had left.
        channelClient->setReplyTimeout(replyTimeoutMs);
        return channelClient;
    } catch (const SFTPTimeout &) {
        // Milliseconds are shown as seconds with three significant digits: 30000 gives "30", 2500
        // gives "2.5".
        throw TransferError::sessionFailed(QStringLiteral("the server's SFTP service didn't answer within ") +
                                           QString::number(limitMs / 1000.0, 'g', 3) + QStringLiteral(" s"));
    } catch (const std::exception &e) {
        throw TransferError::sessionFailed(QString::fromUtf8(e.what()));
    }
}

KnownHostsFile::Lookup SFTPSession::Impl::hostRecord() {
    if (givenRecord) {
        // Moving the value out leaves the optional filled with a moved-from record, so the reset
        // after it is needed; without it the next login would check against that remnant.
        KnownHostsFile::Lookup record = std::move(*givenRecord);
        givenRecord.reset();
        return record;
    }
    // Port 22 is passed as no port, because records hold the plain name for it and "[name]:port"
    // for others, so port 2222 is looked up with its number.
    return KnownHostsFile::lookUp(
        knownHostsPath, StationAddresses::hostKeyAlias(
                            site.host, site.port == 22 ? std::nullopt : std::optional<qint64>(site.port)));
}

// Takes the same path as a connect, with the same time limit and host-key settings, but stops
// before logging in. Like connect, it uses up a given record.
void SFTPSession::Impl::confirmHostKey() {
    if (const auto problem = ConnectionTargetCheck::problem(site.host, site.username))
        throw TransferError::invalidSite(*problem);
    const KnownHostsFile::Lookup record = hostRecord();
    const qint64 t = site.connectionTimeout;
    QDeadlineTimer deadline = t >= 1
                                  ? QDeadlineTimer(std::chrono::seconds(std::min(t, kLongestConnectSeconds)))
                                  : QDeadlineTimer(QDeadlineTimer::Forever);
    const SSHLogin::Credentials none;
    // The false ends the login after the host-key check, so empty credentials are enough. The
    // returned handle is dropped at the end of this statement, which closes the connection; client
    // and sftp aren't touched, and a real connect still has to follow.
    SSHLogin(site, knownHostsPath, confirmation, recorder, recordedKeysOnly, reach)
        .openSSH(none, record, deadline, false);
}

// Harmless on a session that isn't connected, where it only writes the log line. The settings
// stay, so the same session can connect again.
void SFTPSession::Impl::disconnect() {
    if (sftp) {
        // A failed close is ignored, since the channel and the connection are dropped either way
        // and disconnecting must not fail for it.
        try {
            sftp->close();
        } catch (...) {
        }
        sftp.reset();
    }
    client.reset();
    Log::shared().info(kSFTPSessionCategory, QStringLiteral("Disconnected from ") + esc(site.host));
}

// ---- listing -------------------------------------------------------------------------------

QString SFTPSession::Impl::startDirectory() {
    // Outside the try block, so a session that isn't connected throws instead of answering with
    // the root folder.
    SFTPClient &c = channel();
    try {
        // The server resolves "." to the folder it starts a login in. Whatever goes wrong here, a
        // timeout included, is logged and the root is given instead, so the caller must not take a
        // root answer as proof that the channel still works.
        return c.realPath(QStringLiteral("."));
    } catch (...) {
        Log::shared().info(kSFTPSessionCategory, QStringLiteral("realpath(.) failed, falling back to /: ") +
                                                     esc(describe(std::current_exception())));
        return RemotePath::root;
    }
}

QList<RemoteFile> SFTPSession::Impl::list(const QString &path) {
    return listFolder(RemotePath::normalize(path));
}

QList<RemoteFile> SFTPSession::Impl::listFolder(const QString &folder) {
    QList<RemoteFile> entries = SFTPOperations::listFolder(channel(), folder);
    sortForListing(entries);
    return entries;
}

// Takes the path as it comes: deleteItem() tidies it first, deleteExactly() doesn't. The caller
// says which kind of entry it is, as files and folders need different requests.
void SFTPSession::Impl::remove(const QString &path, bool isDirectory) {
    SFTPClient &c = channel();
    try {
        if (isDirectory)
            c.removeDirectory(path);
        else
            c.removeFile(path);
    } catch (...) {
        rethrowForOperation(std::current_exception(), path);
    }
}

void SFTPSession::sortForListing(QList<RemoteFile> &entries) {
    // A stable sort keeps entries that compare equal in the order they came in. A folder "z" and
    // the files "file10" and "File2" come out as z, File2, file10.
    std::stable_sort(entries.begin(), entries.end(), [](const RemoteFile &a, const RemoteFile &b) {
        // When just one of the two is a folder, the answer is whether that one is a, which keeps
        // the order consistent when the arguments are swapped.
        if (a.isDirectory() != b.isDirectory())
            return a.isDirectory();
        return RemoteFile::standardCompare(a.name, b.name) < 0;
    });
}

// ---- public face ---------------------------------------------------------------------------

SFTPSession::SFTPSession(const TransferSite &site) : d(std::make_unique<Impl>(site)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
SFTPSession::~SFTPSession() = default;

TransferSite SFTPSession::site() const {
    return d->site;
}

bool SFTPSession::isConnected() {
    // Asked through the worker, so it waits for a running job. It tells that login and channel
    // objects exist, not that the server still answers.
    return d->worker.run([this] { return d->client != nullptr && d->sftp != nullptr; });
}

void SFTPSession::connect(const std::optional<QString> &secret) {
    d->worker.run([this, &secret] { d->connect(secret); });
}

void SFTPSession::confirmHostKey() {
    d->worker.run([this] { d->confirmHostKey(); });
}

void SFTPSession::disconnect() {
    d->worker.run([this] { d->disconnect(); });
}

QString SFTPSession::startDirectory() {
    return d->worker.run([this] { return d->startDirectory(); });
}

QList<RemoteFile> SFTPSession::list(const QString &path) {
    return d->worker.run([this, &path] { return d->list(path); });
}

void SFTPSession::download(const QString &remotePath, const QString &localFile,
                           const ProgressCallback &progress, const CancelToken &cancel) {
    // Transfer errors aren't rewrapped here: they leave as SFTPOperations throws them.
    d->worker.run([&] {
        SFTPOperations::download(d->channel(), remotePath, localFile, d->requestsInFlight, progress, cancel);
    });
}

void SFTPSession::upload(const QString &localFile, const QString &remotePath,
                         const ProgressCallback &progress, const CancelToken &cancel) {
    d->worker.run([&] {
        SFTPOperations::upload(d->channel(), localFile, remotePath, d->requestsInFlight, progress, cancel);
    });
}

void SFTPSession::createDirectory(const QString &path) {
    // The server gets the tidied path, while an error names the path as the caller wrote it.
    d->onChannel(path, [&](SFTPClient &c) { c.makeDirectory(RemotePath::normalize(path)); });
}

void SFTPSession::deleteItem(const QString &path, bool isDirectory) {
    d->worker.run([&] { d->remove(RemotePath::normalize(path), isDirectory); });
}

void SFTPSession::rename(const QString &from, const QString &to) {
    // One request concerns two paths; an error names the old one.
    d->onChannel(from,
                 [&](SFTPClient &c) { c.rename(RemotePath::normalize(from), RemotePath::normalize(to)); });
}

QList<RemoteFile> SFTPSession::listExactly(const QString &path) {
    return d->worker.run([this, &path] { return d->listFolder(path); });
}

std::optional<RemoteFile> SFTPSession::linkStatus(const QString &path) {
    // One path gives a list of one answer, so taking the first is sound. A failure kept for that
    // path is thrown here, while a missing entry comes back as an empty optional.
    SFTPPipeline::LinkStatus answer = linkStatuses({path}).constFirst();
    if (answer.failure)
        std::rethrow_exception(answer.failure);
    return std::move(answer.entry);
}

QList<SFTPPipeline::LinkStatus> SFTPSession::linkStatuses(const QStringList &paths) {
    return d->worker.run([&] {
        SFTPClient &c = d->channel();
        try {
            return SFTPPipeline::linkStatuses(c, paths, d->requestsInFlight);
        } catch (...) {
            // Reached only when the batch as a whole fails, as single answers carry their own
            // failures. The first path stands for the batch in the error; value(0) gives an empty
            // string for an empty list, where at(0) would be out of range.
            rethrowForOperation(std::current_exception(), paths.value(0));
        }
    });
}

QList<std::exception_ptr> SFTPSession::deleteFilesExactly(const QStringList &paths) {
    return d->worker.run([&] {
        SFTPClient &c = d->channel();
        try {
            return SFTPPipeline::removeFiles(c, paths, d->requestsInFlight);
        } catch (...) {
            rethrowForOperation(std::current_exception(), paths.value(0));
        }
    });
}

void SFTPSession::runWithin(std::chrono::milliseconds limit, std::function<void()> job) {
    d->worker.runWithin(limit, std::move(job));
}

void SFTPSession::deleteExactly(const QString &path, bool isDirectory) {
    d->worker.run([&] { d->remove(path, isDirectory); });
}

QString SFTPSession::resolvedPath(const QString &path) {
    return d->onChannel(path, [&](SFTPClient &c) { return c.realPath(path); });
}

SFTPDiskFigures SFTPSession::diskFigures(const QString &path) {
    return d->onChannel(path, [&](SFTPClient &c) { return c.diskFigures(path); });
}

void SFTPSession::setRequestsInFlight(int count) {
    // 0 and negative counts become 1, since a transfer with no request in flight could not move
    // on.
    d->worker.run([this, count] { d->requestsInFlight = std::max(1, count); });
}

int SFTPSession::requestsInFlight() {
    return d->worker.run([this] { return d->requestsInFlight; });
}

void SFTPSession::setReplyTimeout(int milliseconds) {
    d->worker.run([this, milliseconds] {
        // Raised to at least 1 ms and kept for channels opened later; a channel already open gets
        // it at once.
        d->replyTimeoutMs = std::max(1, milliseconds);
        if (d->sftp)
            d->sftp->setReplyTimeout(d->replyTimeoutMs);
    });
}

void SFTPSession::setKnownHostsPath(const QString &path) {
    d->worker.run([this, &path] { d->knownHostsPath = path; });
}

void SFTPSession::setHostKeyRecord(KnownHostsFile::Lookup record) {
    // Serves one login only: the next connect or confirmHostKey() takes it. A second call before
    // that replaces the first record.
    d->worker.run([this, &record] { d->givenRecord = std::move(record); });
}

void SFTPSession::setHostKeyRecorder(HostKeyRecorder recorder) {
    d->worker.run([this, &recorder] {
        // An empty function puts the default back, so the login is always handed a recorder it can
        // call.
        d->recorder = recorder ? std::move(recorder) : HostKeyRecorder(KnownHostsFile::replaceKeys);
    });
}

void SFTPSession::setRecordedKeysOnly() {
    d->worker.run([this] { d->recordedKeysOnly = true; });
}

void SFTPSession::askAboutNewKeys() {
    d->worker.run([this] { d->recordedKeysOnly = false; });
}

void SFTPSession::setStationReach(std::shared_ptr<StationReach> reach) {
    d->worker.run([this, &reach] { d->reach = std::move(reach); });
}

QString SFTPSession::knownHostsPath() {
    return d->worker.run([this] { return d->knownHostsPath; });
}

QString SFTPSession::defaultKnownHostsPath() {
    return QDir::homePath() + QStringLiteral("/Library/Application Support/Kestrune/ssh/known_hosts");
}

void SFTPSession::setHostKeyConfirmation(HostKeyConfirmation confirmation) {
    d->worker.run([this, &confirmation] { d->confirmation = std::move(confirmation); });
}

std::optional<SFTPSession::NegotiatedAlgorithms> SFTPSession::negotiatedAlgorithms() {
    return d->worker.run([this]() -> std::optional<NegotiatedAlgorithms> {
        // Answers with nothing rather than throwing, so it can be asked at any time.
        if (!d->client)
            return std::nullopt;
        ssh_session s = d->client.get();
        // A null pointer from libssh gives an empty string; other text is copied, so the result
        // outlives the SSH session.
        auto text = [](const char *value) { return value ? QString::fromLatin1(value) : QString(); };
        // The order must follow the struct's fields, outgoing before incoming. They are all
        // strings, so a swapped pair would still compile.
        return NegotiatedAlgorithms{text(ssh_get_kex_algo(s)), text(ssh_get_cipher_out(s)),
                                    text(ssh_get_cipher_in(s)), text(ssh_get_hmac_out(s)),
                                    text(ssh_get_hmac_in(s))};
    });
}

bool SFTPSession::serverSupportsPosixRename() {
    // False without a connection too, so it can't tell "not offered" from "not connected".
    return d->worker.run([this] { return d->sftp && d->sftp->supportsPosixRename(); });
}

// ---- paths as given ------------------------------------------------------------------------

void SFTPSession::renameVerbatim(const QString &from, const QString &to) {
    d->onChannel(from, [&](SFTPClient &c) { c.rename(from, to); });
}

void SFTPSession::createDirectoryVerbatim(const QString &path) {
    d->onChannel(path, [&](SFTPClient &c) { c.makeDirectory(path); });
}

void SFTPSession::uploadWithPermissions(const QString &localFile, const QString &remotePath,
                                        quint32 permissions) {
    d->worker.run([&] {
        // The empty callback and the fresh token mean that the caller gets no progress and has no
        // token to cancel with.
        SFTPOperations::upload(d->channel(), localFile, remotePath, d->requestsInFlight, {}, CancelToken(),
                               permissions);
    });
}

void SFTPSession::createDirectoryWithPermissions(const QString &path, quint32 permissions) {
    SFTPAttributes attributes;
    // Sent along with the request that makes the folder, not in a second one after it, which would
    // leave a moment with the server's defaults.
    attributes.permissions = permissions;
    d->onChannel(path, [&](SFTPClient &c) { c.makeDirectory(RemotePath::normalize(path), attributes); });
}

// Opens with exclusive create, writes, then closes. False means only that the name is taken; other
// failures throw, and those after the open try to take the new file away first.
bool SFTPSession::createExclusively(const QString &path, const QByteArray &contents, quint32 permissions) {
    return d->worker.run([&]() -> bool {
        SFTPClient &c = d->channel();
        SFTPAttributes attributes;
        attributes.permissions = permissions;
        QByteArray handle;
        try {
            handle =
                c.openFile(path, SFTPClient::Write | SFTPClient::Create | SFTPClient::Exclusive, attributes);
        } catch (const SFTPStatusError &) {
            // Version 3 has no status for "already there": whether the name is taken tells.
            const std::exception_ptr failure = std::current_exception();
            try {
                // LSTAT looks at the name itself, so a link that leads nowhere counts as taken as
                // well. If this answers, the result is false whatever status the open had.
                c.lstat(path);
            } catch (const SFTPStatusError &) {
                // The name isn't shown to be there, so the open failed for another reason. The
                // open's status is reported, not that of this lookup, which would only say that
                // the entry is missing.
                rethrowForOperation(failure, path);
            } catch (...) {
                // The lookup failed without a status, for example by a timeout, so nothing is
                // known about the name and this newer failure is reported.
                rethrowForOperation(std::current_exception(), path);
            }
            return false;
        } catch (...) {
            rethrowForOperation(std::current_exception(), path);
        }
        try {
            // Empty contents need no write: the open has already made the empty file, and only the
            // close remains.
            if (!contents.isEmpty()) {
                // The whole contents go in one write at offset 0, hence the use for small files.
                // The reply is read before closeHandle(), so no answer is outstanding when the
                // next request goes out.
                c.queueWrite(handle, 0, contents.constData(), contents.size());
                c.nextReply().expectOk();
            }
            // Inside the try block because a failed close counts as a failed write: the caller
            // must not get true for a file the server may not have finished.
            c.closeHandle(handle);
        } catch (...) {
            // Kept so that the caller learns what went wrong first, not what happened during the
            // clean-up.
            const std::exception_ptr failure = std::current_exception();
            // Cleaning up needs a working channel. Once it is lost, no request can be sent, and
            // the file may stay on the server.
            if (c.isOpen()) {
                // The handle may already have been closed if the close itself failed, so an error
                // here means nothing. Closing and removing have separate try blocks so that a
                // failed close doesn't prevent the removal.
                try {
                    c.closeHandle(handle);
                } catch (...) {
                }
                try {
                    c.removeFile(path);
                } catch (...) {
                }
            }
            rethrowForOperation(failure, path);
        }
        return true;
    });
}

RemoteFile
SFTPSession::readRanges(const QString &remotePath, const QString &localFile,
                        const std::function<std::optional<std::pair<qint64, qint64>>(qint64)> &nextRange,
                        const std::function<void(qint64)> &received, const CancelToken &cancel) {
    // The operation runs on this session's thread, so callbacks shared by several sessions reading
    // one file may be called from several threads and have to guard what they share.
    return d->worker.run([&] {
        return SFTPOperations::readRanges(d->channel(), remotePath, localFile, d->requestsInFlight, nextRange,
                                          received, cancel);
    });
}

} // namespace TrevantaKit
