/*
 * Carries out sends, link tests and pairings on background threads and reports how they ended to
 * the model. Each operation first copies what it needs from the model and the configuration, then
 * does the slow work, and hands its result to a job queued with onMain(). A send pings before it
 * copies anything, a link test knocks on the port before it pings, and a pairing proves the new
 * key with a login before it stores the target. The main thread owns cancel_, which holds the stop
 * flag of the running send.
 */
#include "RemoteStation/RSyncSendEngine.h"

#include "TrevantaKit/StationAddresses.h"

#include "Copy/CancelFlag.h"
#include "Platform/Clock.h"
#include "Platform/PortProbe.h"
#include "Platform/TcpPortProbe.h"
#include "QuorCore/AppBundle.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/ReceiveInfo.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "RemoteStation/SFTPPairingFiles.h"
#include "RemoteStation/SSHBackupStationLink.h"
#include "RemoteStation/SendRun.h"
#include "SSH/PreLoginRetry.h"
#include "SSH/RemoteModes.h"
#include "SSH/SSHBackground.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/WaitForAsync.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>
#include <QUuid>

#include <mutex>
#include <thread>

namespace {

const QString kSendEngineCategory = QStringLiteral("send");
// The link test's probe of the ssh port.
constexpr std::chrono::milliseconds kProbeLimit{3000};
// Connecting may wait for the person to confirm a new host key.
constexpr double kConnectWaitSeconds = 600;

using LogEscape::esc;

// Guards sharedProbe, which setSharedPortProbe() writes and shared() reads once. While it is
// empty, shared() falls back to a TcpPortProbe.
std::mutex sharedLock;
std::shared_ptr<PortProbe> sharedProbe;

// Runs the job on the main thread, unless the model is gone by then. The guard is made on the main
// thread before the worker starts.
void onMain(const QPointer<RemoteStationModel> &target, std::function<void(RemoteStationModel &)> job) {
    // The job is queued on the application object, whose thread is the main one, and the model is
    // looked up only when the job runs there. A model destroyed on that thread therefore can't
    // vanish between the check and the call.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target, job = std::move(job)] {
            if (RemoteStationModel *m = target.data())
                job(*m);
        },
        Qt::QueuedConnection);
}

// Rethrows the stored exception to sort it by type, so the pointer must not be null. Handlers are
// tried from top to bottom: std::exception has to stay below the specific types, or it would take
// those that derive from it and lose their own message.
QString describe(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PairError &error) {
        return error.message();
    } catch (const TrevantaKit::TransferError &error) {
        return error.errorDescription();
    } catch (const SSHKey::KeyError &error) {
        return error.errorDescription();
    } catch (const SSHError &error) {
        return error.errorDescription();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

RSyncSendEngine::RSyncSendEngine(Configuration configuration) : configuration_(std::move(configuration)) {}

// Has an effect on the shared engine only before the first call of shared(), which copies the
// pointer into the engine's configuration; a later call changes nothing in an engine that already
// exists.
void RSyncSendEngine::setSharedPortProbe(std::shared_ptr<PortProbe> probe) {
    std::lock_guard guard(sharedLock);
    sharedProbe = std::move(probe);
}

std::shared_ptr<RSyncSendEngine> RSyncSendEngine::shared() {
    static std::once_flag once;
    static std::shared_ptr<RSyncSendEngine> engine;
    // Callers that arrive together wait for the one that builds the engine. If building throws,
    // the next call tries again.
    std::call_once(once, [] {
        Configuration configuration;
        configuration.keyPath = SSHKey::stationKeyURL();
        configuration.knownHostsPath = SSHKey::knownHostsURL();
        // The key and the helper are handed over as functions, so they are fetched when a pairing
        // needs them, and what they throw then becomes that pairing's error.
        configuration.publicKey = [] { return SSHKey::stationPublicKey(); };
        configuration.helperScript = [] { return BackupStationPairing::helperScript(AppBundle::main()); };
        {
            std::lock_guard guard(sharedLock);
            configuration.portProbe = sharedProbe ? sharedProbe : std::make_shared<TcpPortProbe>();
        }
        engine = std::make_shared<RSyncSendEngine>(std::move(configuration));
    });
    return engine;
}

SSHBackupStationLink RSyncSendEngine::makeLink(const BackupStationTarget &target) const {
    return SSHBackupStationLink(target, configuration_.keyPath, configuration_.knownHostsPath);
}

RemoteStationModel::Link RSyncSendEngine::linkState(const std::optional<SSHStation::LoginResult> &result) {
    using Link = RemoteStationModel::Link;
    // An empty result is not a failed ping: the login worked, but without the restriction on the
    // key. It counts as offline, and send() refuses to start on it as well.
    if (!result)
        return Link::offline(QStringLiteral(
            "the key is accepted without the Kestrune restriction — press Change… and log in again"));
    switch (result->kind()) {
    case SSHStation::LoginResult::Kind::ok:
        return Link::online();
    case SSHStation::LoginResult::Kind::keyNotAccepted:
        return Link::keyRefused();
    case SSHStation::LoginResult::Kind::hostKeyChanged:
        return Link::offline(QStringLiteral(
            "NOT THE SAME COMPUTER — a different machine answers to that name; if it was set up "
            "anew, check its fingerprint, then press Change… and log in: Replace the Recorded Key takes "
            "the new one"));
    case SSHStation::LoginResult::Kind::hostKeyRevoked:
        return Link::offline(QStringLiteral(
            "REVOKED HOST KEY — the computer answering to that name shows a host key marked as revoked, "
            "so it is never trusted; it needs a new host key"));
    // The payload holds the reason in words. After a refused knock on port 22 it is "port 22
    // refused", and that becomes the text of the offline state.
    case SSHStation::LoginResult::Kind::unreachable:
    case SSHStation::LoginResult::Kind::other:
        return Link::offline(result->payload());
    }
    // Reached only by a kind that has no case above. Without a default label, compilers that warn
    // about unhandled enum values point here when a kind is added.
    return Link::offline(result->payload());
}

// Puts the outcomes that linkState() maps to a state into a full sentence for the log and the
// failed phase, so a new kind needs a case in both. With the name "Attic" and the payload "port 22
// refused", an unreachable station gives "Attic not reachable (port 22 refused)".
QString RSyncSendEngine::linkText(const std::optional<SSHStation::LoginResult> &result,
                                  const BackupStationTarget &target) {
    const QString &name = target.displayName;
    if (!result)
        return name +
               QStringLiteral(
                   " accepts this key without the Kestrune restriction — press Change… and log in again");
    switch (result->kind()) {
    case SSHStation::LoginResult::Kind::ok:
        return name + QStringLiteral(" online");
    case SSHStation::LoginResult::Kind::keyNotAccepted:
        return RemoteStationTexts::keyNotAcceptedText(name);
    case SSHStation::LoginResult::Kind::hostKeyChanged:
        return RemoteStationTexts::hostKeyChangedText(target.host);
    case SSHStation::LoginResult::Kind::hostKeyRevoked:
        return RemoteStationTexts::hostKeyRevokedText(target.host);
    case SSHStation::LoginResult::Kind::unreachable:
        return name + QStringLiteral(" not reachable (") + result->payload() + QLatin1Char(')');
    case SSHStation::LoginResult::Kind::other:
        return name + QStringLiteral(": ") + result->payload();
    }
    return name;
}

QString RSyncSendEngine::unansweredKnockText(const PortKnock &knock, qint64 port) {
    switch (knock.outcome) {
    case PortKnock::Outcome::nameNotFound:
        return QStringLiteral("name not found");
    case PortKnock::Outcome::refused:
        return QStringLiteral("port %1 refused").arg(port);
    // These outcomes share the general text below. testLink() doesn't ask for a text when the port
    // answered; that case is listed to keep the switch complete.
    case PortKnock::Outcome::answered:
    case PortKnock::Outcome::timedOut:
    case PortKnock::Outcome::notAllowed:
    case PortKnock::Outcome::unreachable:
        break;
    }
    return QStringLiteral("port %1 not answering").arg(port);
}

void RSyncSendEngine::send(RemoteStationModel &model, const QString &reason) {
    // Escaped once for the log lines written here. The worker gets the raw reason and escapes it
    // where it logs, so nothing is escaped twice.
    const QString why = esc(reason);
    // The phase turns to sending further down, before the worker starts, so a second call on the
    // main thread is turned away here even if the first send has not connected yet.
    if (model.phase().kind == RemoteStationModel::Phase::Kind::sending) {
        Log::shared().info(kSendEngineCategory, QStringLiteral("send (") + why +
                                                    QStringLiteral(") skipped: a send is already running"));
        return;
    }
    const RemoteStationSettings settings = model.settings();
    // Without a Backup Station the send counts as failed and the model shows it; the skipped sends
    // before and after this check leave link and phase as they were.
    if (!settings.backupStation) {
        Log::shared().error(kSendEngineCategory,
                            QStringLiteral("send (") + why +
                                QStringLiteral(") skipped: not paired with a Backup Station"));
        model.setLink(RemoteStationModel::Link::notPaired());
        model.setPhase(RemoteStationModel::Phase::failed(QStringLiteral("No Backup Station chosen yet")));
        return;
    }
    const bool anyOn = std::any_of(settings.folders.cbegin(), settings.folders.cend(),
                                   [](const SendFolder &folder) { return folder.enabled; });
    if (!anyOn) {
        Log::shared().info(kSendEngineCategory,
                           QStringLiteral("send (") + why +
                               QStringLiteral(") skipped: no folder to send is switched on"));
        return;
    }

    const BackupStationTarget target = *settings.backupStation;
    // Each send gets a flag of its own. A reused one could still be cancelled from an earlier
    // send, and the closing job compares the pointers to see whether cancel_ is still this send's.
    auto flag = std::make_shared<CancelFlag>();
    cancel_ = flag;
    model.setPhase(RemoteStationModel::Phase::sending());
    model.setProgressFraction(0.0);
    model.setProgressLine(QStringLiteral("Connecting to ") + target.displayName + QStringLiteral("…"));
    Log::shared().info(kSendEngineCategory, QStringLiteral("send started (") + why + QStringLiteral(") to ") +
                                                esc(target.displayName) + QStringLiteral(" (") +
                                                esc(target.user) + QLatin1Char('@') + esc(target.host) +
                                                QLatin1Char(':') + esc(target.remoteRoot) + QLatin1Char(')'));

    const QPointer<RemoteStationModel> modelPointer(&model);
    const SendRun::Progress progress = SendRun::postingTo(modelPointer);
    const SSHBackupStationLink link = makeLink(target);
    std::shared_ptr<Clock> clock = configuration_.clock;
    const QString stationHost = configuration_.stationHost;
    // The engine outlives every model (one per process); the finished job still checks the flag.
    RSyncSendEngine *engine = this;
    // The thread is detached and outlives this call, so it works on copies. The settings are a
    // snapshot: a folder switched on or off during the send counts from the next one.
    std::thread([settings, target, reason, flag, link, modelPointer, progress, clock, stationHost, engine] {
        // The send logs in once, for the ping and every step after it; the connection goes with the
        // send, however it ends.
        link.openSharedConnection(flag.get());
        // Set up before the ping, so that the early return after a failed ping closes the
        // connection too.
        const auto endConnection = qScopeGuard([&link] { link.endSharedConnection(); });
        const auto result = link.ping();
        if (!result || result->kind() != SSHStation::LoginResult::Kind::ok) {
            onMain(modelPointer, [result, target, reason, flag, engine](RemoteStationModel &m) {
                const QString text = linkText(result, target);
                Log::shared().error(kSendEngineCategory, QStringLiteral("send (") + esc(reason) +
                                                             QStringLiteral(") not started: ") + esc(text));
                m.setLink(linkState(result));
                m.setPhase(RemoteStationModel::Phase::failed(text));
                m.setProgressLine(std::nullopt);
                // The phase has just left sending, so a new send may already have put its own flag
                // into cancel_. Clearing without the comparison would leave that send without a
                // way to stop it.
                if (engine->cancel_ == flag)
                    engine->cancel_.reset();
            });
            return;
        }
        onMain(modelPointer, [](RemoteStationModel &m) { m.setLink(RemoteStationModel::Link::online()); });
        SendRun::Environment environment;
        environment.progress = progress;
        if (clock)
            environment.currentTime = [clock] { return clock->now(); };
        environment.stationHost = stationHost;
        // The start time is read once and handed to the run, in UTC when no clock is configured. A
        // configured clock is also passed on in the environment, so that both follow the same
        // time.
        const QDateTime now = clock ? clock->now() : QDateTime::currentDateTimeUtc();
        // The captured link is const inside this lambda; the copy gives the run one that isn't.
        SSHBackupStationLink runLink = link;
        const SendRunResult run =
            SendRun::runSend(settings, runLink, target.stationName, *flag, now, environment);
        // Read after the run, because the refusal it explains may only come up during it. The job
        // uses the text for hostKeyNotRecorded alone.
        const QString notRecorded = link.notRecordedText();
        onMain(modelPointer, [run, reason, flag, engine, notRecorded](RemoteStationModel &m) {
            QHash<QUuid, SendFolderSummary> results;
            for (const SendRunResult::Folder &folder : run.folders)
                results.insert(folder.id, folder.summary);
            // Results are matched to folders by id, so renaming a folder during the send doesn't
            // lose its result.
            m.recordFolderResults(results);
            // Written for stopped and failed runs too: lastSent is the end of the last run that
            // got past the ping, not of the last one that succeeded.
            m.updateSettings([&run](RemoteStationSettings &s) {
                s.lastSent = run.finished;
                s.lastSendSummary = run.summaryText();
            });
            m.setProgressFraction(std::nullopt);
            m.setProgressLine(std::nullopt);
            // Its key changed (or this station's was taken back) after the ping: the link says so as the
            // ping would have.
            if (run.linkRefusal == LinkError::Refusal::hostKeyChanged)
                m.setLink(linkState(SSHStation::LoginResult::hostKeyChanged()));
            else if (run.linkRefusal == LinkError::Refusal::hostKeyRevoked)
                m.setLink(linkState(SSHStation::LoginResult::hostKeyRevoked()));
            else if (run.linkRefusal == LinkError::Refusal::keyNotAccepted)
                m.setLink(linkState(SSHStation::LoginResult::keyNotAccepted()));
            else if (run.linkRefusal == LinkError::Refusal::hostKeyNotRecorded)
                m.setLink(RemoteStationModel::Link::offline(notRecorded));
            // Tested before the failures, so a send that was stopped goes back to idle even if a
            // folder had failed by then.
            if (run.stopped()) {
                m.setPhase(RemoteStationModel::Phase::idle());
                Log::shared().info(kSendEngineCategory, QStringLiteral("send stopped: ") + run.summaryText());
            } else if (run.failures() > 0 || run.linkRefusal != LinkError::Refusal::none) {
                // Picks the one text to show. The first folder with a problem wins over the
                // check-in error, and that wins over the summary. If "Photos" failed and the
                // check-in did too, the phase names "Photos"; if only the check-in failed, its
                // error stays.
                QString problem = run.checkInError.value_or(run.summaryText());
                for (const SendRunResult::Folder &folder : run.folders) {
                    if (folder.summary.hasProblem()) {
                        problem = folder.name + QStringLiteral(": ") + folder.summary.text();
                        break;
                    }
                }
                m.setPhase(RemoteStationModel::Phase::failed(problem));
                Log::shared().error(kSendEngineCategory, QStringLiteral("send finished with problems (") +
                                                             esc(reason) + QStringLiteral("): ") +
                                                             esc(problem));
            } else {
                m.setPhase(RemoteStationModel::Phase::idle());
                Log::shared().info(kSendEngineCategory, QStringLiteral("send finished (") + esc(reason) +
                                                            QStringLiteral("): ") + run.summaryText());
            }
            if (engine->cancel_ == flag)
                engine->cancel_.reset();
        });
    }).detach();
}

void RSyncSendEngine::stop(RemoteStationModel &model) {
    if (!cancel_ || model.phase().kind != RemoteStationModel::Phase::Kind::sending)
        return;
    // Only raises the flag. The phase stays at sending until the worker's last job runs, so no
    // other send can start in the meantime.
    cancel_->cancel();
    model.setProgressLine(QStringLiteral("Stopping…"));
    Log::shared().info(kSendEngineCategory, QStringLiteral("Stop clicked — stopping after the current step"));
}

void RSyncSendEngine::testLink(RemoteStationModel &model) {
    if (!model.settings().backupStation) {
        model.setLink(RemoteStationModel::Link::notPaired());
        return;
    }
    const BackupStationTarget target = *model.settings().backupStation;
    // A change is judged against what the link was before this test, not against "checking".
    const RemoteStationModel::Link before = model.link();
    model.setLink(RemoteStationModel::Link::checking());
    const SSHBackupStationLink link = makeLink(target);
    std::shared_ptr<PortProbe> probe = configuration_.portProbe;
    const QPointer<RemoteStationModel> modelPointer(&model);
    SSHBackground::start([target, link, probe, modelPointer, before] {
        const qint64 port = target.port.value_or(22);
        std::optional<SSHStation::LoginResult> result;
        // The range is checked before the cast to 16 bits, which would wrap: 65558 would become 22
        // and knock on the wrong port. A port out of range or a missing probe counts as
        // unreachable without a knock.
        const PortKnock knock = port >= 1 && port <= 65535 && probe
                                    ? TrevantaKit::StationAddresses::shared()->knock(
                                          target.host, quint16(port), kProbeLimit, *probe)
                                    : PortKnock{PortKnock::Outcome::unreachable, {}};
        // The ssh login is tried only on a port that answered, so a computer that is switched off
        // is reported without waiting for a login to fail.
        if (knock.outcome != PortKnock::Outcome::answered)
            result = SSHStation::LoginResult::unreachable(unansweredKnockText(knock, port));
        else
            result = link.ping();
        onMain(modelPointer, [result, target, before](RemoteStationModel &m) {
            const RemoteStationModel::Link state = linkState(result);
            // Only a change is logged, so repeated tests of an unchanged link don't fill the log.
            // The state is set in either case, because it has to replace "checking".
            if (!(state == before))
                Log::shared().info(kSendEngineCategory, esc(target.displayName) + QStringLiteral(": ") +
                                                            esc(linkText(result, target)));
            m.setLink(state);
        });
    });
}

void RSyncSendEngine::pair(RemoteStationModel &model, const BackupStationTarget &target,
                           const QString &password, PairCompletion done, HostKeyConfirmation confirmHostKey,
                           std::shared_ptr<CancelFlag> cancel, NamesakeConfirmation replaceNamesakes,
                           NewFolderConfirmation makeNewFolder) {
    Log::shared().info(kSendEngineCategory,
                       QStringLiteral("pairing ") + esc(target.user) + QLatin1Char('@') +
                           esc(target.displayName) + QStringLiteral(" (") + esc(target.host) +
                           QStringLiteral(") as \"") + esc(target.stationName) +
                           QStringLiteral("\", station folder ") + esc(target.remoteRoot));
    const QPointer<RemoteStationModel> modelPointer(&model);
    // The worker gets its own copy of the configuration and doesn't touch the engine.
    const Configuration configuration = configuration_;
    std::thread([target, password, done, confirmHostKey, modelPointer, configuration, cancel,
                 replaceNamesakes, makeNewFolder] {
        std::optional<BackupStationTarget> paired;
        std::exception_ptr failure;
        // Until the Backup Station's side is installed a cancel ends the pairing; after that the
        // pairing is finished and stored, so that the two sides never disagree.
        const auto stopIfCancelled = [&cancel] {
            if (cancel && cancel->isCancelled())
                throw PairError(pairingCancelledText);
        };
        try {
            // Both calls may throw. Made before connecting, they end a pairing that lacks the key
            // or the helper while the Backup Station is still untouched.
            const QString stationKey = configuration.publicKey();
            const QString helper = configuration.helperScript();
            stopIfCancelled();
            // Describes this one session only, hence the fresh id. It logs in with the password,
            // since the station's key is not installed yet; a target without a port means 22.
            const TrevantaKit::TransferSite site(
                QUuid::createUuid(), target.host, TrevantaKit::TransferProtocolKind::sftp, target.host,
                target.port.value_or(22), target.user, TrevantaKit::TransferSite::AuthMethod::password,
                QString(), QString(), configuration.pairingConnectSeconds);
            auto session = std::make_shared<TrevantaKit::SFTPSession>(site);
            // The host key the person confirms here is the one ssh and rsync check from then on.
            session->setKnownHostsPath(configuration.knownHostsPath);
            // Has to be set before connect(), because the question about the host key comes up
            // while connecting.
            session->setHostKeyConfirmation(confirmHostKey);
            session->askAboutNewKeys();
            // A Backup Station busy with other logins closes new connections before login; each of
            // the pairing's own connections is tried again then, as a send's are.
            const auto noteRetry = PreLoginRetry::noteOnce(kSendEngineCategory, target.displayName);
            PreLoginRetry::runConnection(
                [&session, &password] {
                    // The job holds its own copies of the session pointer and the password, so it
                    // doesn't depend on this stack frame should the wait end first.
                    waitForAsync<void>(kConnectWaitSeconds,
                                       [session, password] { session->connect(password); });
                },
                cancel.get(), noteRetry);
            BackupStationTarget filled;
            try {
                // Modes are set over a separate ssh connection that also uses the password. The
                // callback refers to local variables of this thread, so files must not outlive
                // this block.
                SFTPPairingFiles files(
                    session, [&target, &password, &configuration, &cancel, &noteRetry](const auto &modes) {
                        RemoteModes remote(target.host, target.port.value_or(22), target.user,
                                           configuration.knownHostsPath);
                        remote.setPassword(password);
                        PreLoginRetry::runConnection([&remote, &modes] { remote.apply(modes); }, cancel.get(),
                                                     noteRetry);
                    });
                stopIfCancelled();
                // From here on the steps use filled, the target with its station folder resolved,
                // and it is filled that gets stored in the settings. The original target only
                // serves the messages.
                filled = ReceiveInfo::resolveRemoteRoot(target, files);
                stopIfCancelled();
                // Filled in by pair() and handed on to the steps after it, so that taking the key
                // back undoes what this pairing added and nothing else.
                BackupStationPairing::KeyChange change;
                BackupStationPairing::pair(files, filled, stationKey, helper, &change, {}, replaceNamesakes,
                                           configuration.backupStationMounts, makeNewFolder);
                try {
                    // Logs in with the key, through the same kind of link a send uses; the open
                    // password session would prove nothing about the key.
                    BackupStationPairing::verifyKeyLogin(
                        SSHBackupStationLink(filled, configuration.keyPath, configuration.knownHostsPath));
                } catch (...) {
                    // A key that doesn't log in pairs nothing: its line goes again, and only its line.
                    try {
                        // Has a try of its own, so that a failure here is logged and doesn't
                        // replace the login error that caused it.
                        BackupStationPairing::takeBackKey(files, filled, change);
                    } catch (...) {
                        Log::shared().error(kSendEngineCategory,
                                            QStringLiteral("pairing with ") + esc(target.displayName) +
                                                QStringLiteral(": couldn’t take the station's line out of "
                                                               "authorized_keys again: ") +
                                                esc(describe(std::current_exception())));
                    }
                    // The inner handler has ended by now, so this passes on the error of the key
                    // login, which is the one the person gets to see.
                    throw;
                }
                // Paired under another name: the record of the old one would list it as a station gone
                // quiet for good.
                BackupStationPairing::removeFormerRecords(files, filled, stationKey, change);
            } catch (...) {
                // Closes in the background, so that the error shows without waiting for a
                // connection that may be dead. The captured pointer keeps the session alive until
                // then, and a failure to close is dropped because the pairing has its error
                // already.
                SSHBackground::start([session] {
                    try {
                        session->disconnect();
                    } catch (...) {
                    }
                });
                throw;
            }
            try {
                waitForAsync<void>(SFTPPairingFiles::defaultWaitSeconds,
                                   [session] { session->disconnect(); });
            } catch (...) {
                // Closing never fails a pairing whose files are all in place.
            }
            // Set last, after each step that can fail the pairing. The job below thus finds either
            // an error or a filled target, and reads paired without a check on that ground.
            paired = filled;
        } catch (...) {
            // An exception that left the thread function would end the whole program, so it is
            // kept here and turned into text.
            failure = std::current_exception();
        }
        const std::optional<QString> error =
            failure ? std::optional<QString>(describe(failure)) : std::nullopt;
        onMain(modelPointer, [paired, error, done, target](RemoteStationModel &m) {
            // A failed pairing changes neither the settings nor the link, so an earlier pairing
            // stays in force.
            if (error) {
                Log::shared().error(kSendEngineCategory, QStringLiteral("pairing with ") +
                                                             esc(target.displayName) +
                                                             QStringLiteral(" failed: ") + esc(*error));
            } else {
                m.updateSettings([&paired](RemoteStationSettings &s) { s.backupStation = paired; });
                // Needs no further ping: the key login has just succeeded.
                m.setLink(RemoteStationModel::Link::online());
                Log::shared().info(kSendEngineCategory,
                                   QStringLiteral("paired with ") + esc(paired->displayName) +
                                       QStringLiteral(" — sends go to ") + esc(paired->remoteRoot));
            }
            // Called on the main thread after the model is up to date, with an empty error on
            // success. If the model is gone, onMain() drops the whole job and this call with it.
            if (done)
                done(error);
        });
    }).detach();
}
