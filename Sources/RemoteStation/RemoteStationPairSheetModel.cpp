/*
 * Drives the sheet that pairs this computer with a Backup Station in three steps: picking a
 * discovered server, logging in, and choosing the remote folder. Entering the folder step makes a
 * browser, looks the host up on a worker thread, and then logs in and loads the folder; sendHere
 * hands the result to the station model, and finishPairing settles the sheet. State is changed on
 * the main thread, and work coming back from other threads is matched against browserGeneration_,
 * the current question or the current folder key, so that late answers to an abandoned step fall
 * away. Each `changed` also sets off lookForStationsThere.
 */
#include "RemoteStation/RemoteStationPairSheetModel.h"

#include "RemoteStation/SendRecords.h"

#include "Copy/CancelFlag.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "SSH/PersonQuestion.h"
#include "SSH/SSHBackground.h"
#include "SSH/SSHKey.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "TrevantaKit/StationReach.h"

#include <QPointer>

using TrevantaKit::DiscoveredServer;
using TrevantaKit::SFTPSession;

namespace {

const QString kRemote = QStringLiteral("remote");

using LogEscape::esc;

void logInfo(const QString &message) {
    Log::shared().info(kRemote, message);
}

} // namespace

RemoteStationPairSheetModel::RemoteStationPairSheetModel(RemoteStationModel &station,
                                                         TrevantaKit::ServerDiscovery &discovery,
                                                         Services services, QObject *parent)
    : QObject(parent), station_(station), discovery_(discovery), services_(std::move(services)) {
    // A service the caller left empty gets the real implementation here, so the rest of the class
    // calls these three without checking them.
    if (!services_.makeBrowser)
        services_.makeBrowser = &PairFolderStep::sftpBrowser;
    if (!services_.backupFolderOn)
        services_.backupFolderOn = &PairFolderStep::receiveInfoOn;
    if (!services_.ownNamesOn)
        services_.ownNamesOn = &PairFolderStep::ownNamesOnSession;
    stationName_ = RemoteStationTexts::thisMacName(services_.computerName);
    connect(&discovery_, &TrevantaKit::ServerDiscovery::serversChanged, this,
            &RemoteStationPairSheetModel::changed);
    connect(&discovery_, &TrevantaKit::ServerDiscovery::isLocalNetworkDeniedChanged, this,
            &RemoteStationPairSheetModel::changed);
    // Which row is marked as the paired Backup Station follows the stored one.
    connect(&station_, &RemoteStationModel::settingsChanged, this, &RemoteStationPairSheetModel::changed);
    // Whatever changes the chosen folder, the stations already sending there are looked up anew.
    connect(this, &RemoteStationPairSheetModel::changed, this,
            &RemoteStationPairSheetModel::lookForStationsThere);
    connect(&folderPlace_, &StationFolderPlaceLook::changed, this, &RemoteStationPairSheetModel::changed);
    lookUpTimer_.setSingleShot(true);
    connect(&lookUpTimer_, &QTimer::timeout, this, [this] {
        // Running out of time is reported as a look-up without addresses, so it takes the same
        // path as a real failure. The current generation is the right one: leaving the folder step
        // stops this timer, and a new login starts it afresh.
        finishNameLookUp(browserGeneration_, {{}, QStringLiteral("no answer within the limit")},
                         std::nullopt);
    });
}

// A worker may be waiting for an answer that can no longer come; abandoning both questions lets it
// go on instead of waiting out the limit. Callbacks still under way hold a QPointer and find it
// null.
RemoteStationPairSheetModel::~RemoteStationPairSheetModel() {
    abandonQuestion();
    if (namesakeQuestion_)
        namesakeQuestion_->abandon();
    if (pairing_)
        pairing_->cancel();
}

QString RemoteStationPairSheetModel::caption(Step step) {
    switch (step) {
    case Step::pick:
        return QStringLiteral("Step 1 of 3 — which computer");
    case Step::login:
        return QStringLiteral("Step 2 of 3 — log in");
    case Step::folder:
        return QStringLiteral("Step 3 of 3 — which folder");
    }
    return QString();
}

// As in the setters below, an equal value returns early: `changed` has listeners that do work,
// among them the look for stations in the chosen folder.
void RemoteStationPairSheetModel::setSelection(const std::optional<QString> &id) {
    if (selection_ == id)
        return;
    selection_ = id;
    emit changed();
}

void RemoteStationPairSheetModel::setUser(const QString &user) {
    if (user_ == user)
        return;
    user_ = user;
    emit changed();
}

void RemoteStationPairSheetModel::setPassword(const QString &password) {
    if (password_ == password)
        return;
    password_ = password;
    emit changed();
}

void RemoteStationPairSheetModel::setStationName(const QString &name) {
    if (stationName_ == name)
        return;
    stationName_ = name;
    emit changed();
}

void RemoteStationPairSheetModel::setBrowserSelection(const std::optional<QString> &path) {
    if (browserSelection_ == path)
        return;
    browserSelection_ = path;
    emit changed();
}

void RemoteStationPairSheetModel::setOwnFolder(bool on) {
    if (ownFolder_ == on)
        return;
    ownFolder_ = on;
    logInfo(QStringLiteral("Send To setup: own station folder ") +
            (on ? QStringLiteral("on") : QStringLiteral("off")));
    emit changed();
}

std::optional<DiscoveredServer> RemoteStationPairSheetModel::selectedServer() const {
    return StationLogin::selectedServer(discovery_, selection_);
}

QString RemoteStationPairSheetModel::macName() const {
    const auto server = selectedServer();
    return server ? server->id : QStringLiteral("the Backup Station");
}

// Speaks up for a server known to be unreachable; one in another state of liveness gets no note.
std::optional<QString> RemoteStationPairSheetModel::pickNote() const {
    const auto server = selectedServer();
    if (!server || server->liveness != DiscoveredServer::Liveness::unreachable)
        return std::nullopt;
    return server->id +
           QStringLiteral(" isn’t answering on SSH (its SSH server is off, or the computer is off). The "
                          "list looks again every few seconds.");
}

// Gives the first listed server that matches, or nothing while the paired station isn't on the
// network's list, even though the pairing itself is still stored.
std::optional<QString> RemoteStationPairSheetModel::pairedServerID() const {
    const auto &paired = station_.settings().backupStation;
    if (!paired)
        return std::nullopt;
    for (const DiscoveredServer &server : discovery_.servers()) {
        if (isPairedServer(server, *paired))
            return server.id;
    }
    return std::nullopt;
}

// With the trailing dot and letter case set aside, a server “Studio.local.” without a port matches
// a target “studio.local” on port 22, while the same name on port 2222 doesn't.
bool RemoteStationPairSheetModel::isPairedServer(const DiscoveredServer &server,
                                                 const BackupStationTarget &target) {
    // An unresolved server's name is only a guess made from its service name.
    if (!server.hostname)
        return false;
    // Host names are one name whatever their letter case, with or without the root's dot.
    const auto spelling = [](QString name) {
        if (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        return name.toLower();
    };
    // No port is port 22, on either side.
    return spelling(*server.hostname) == spelling(target.host) &&
           qint64(server.port.value_or(22)) == target.port.value_or(22);
}

QString RemoteStationPairSheetModel::emptyListText() const {
    return StationLogin::emptyListText(discovery_);
}

// Gathers the live state for the overload that decides: the browser's selection, the folder it
// stands in (nothing without a browser), the own-folder switch and the trimmed name.
std::optional<QString> RemoteStationPairSheetModel::chosenFolder() const {
    return chosenFolder(browserSelection_, browser_ ? browser_->path() : std::nullopt, ownFolder_,
                        trimmedName());
}

std::optional<QString> RemoteStationPairSheetModel::folderProblem() const {
    return folderProblem(chosenFolder(), trimmedName());
}

std::optional<QString> RemoteStationPairSheetModel::backupFolderNote() const {
    const auto server = selectedServer();
    return backupFolderNote(lookedForBackupFolder_, chosenFolder(), backupFolder_,
                            server ? server->id : QStringLiteral("That computer"));
}

// An empty name isn't reported as a problem, so the sheet shows no complaint before anything is
// typed; canLeaveLogin refuses it separately.
std::optional<QString> RemoteStationPairSheetModel::nameProblem() const {
    if (trimmedName().isEmpty())
        return std::nullopt;
    if (const auto problem = BackupStationPairing::stationNameProblem(trimmedName()))
        return QStringLiteral("Can’t use it: ") + *problem + QLatin1Char('.');
    return std::nullopt;
}

// The user and the station name must hold more than blanks. The password is tested as typed, since
// blanks may belong to it.
bool RemoteStationPairSheetModel::canLeaveLogin() const {
    return !trimmedUser().isEmpty() && !password_.isEmpty() && !trimmedName().isEmpty() && !nameProblem();
}

// Stays false after a pairing that finished despite Cancel: that pairing is stored already, and
// sending again would set it up a second time. sendHere tests the same conditions itself.
bool RemoteStationPairSheetModel::canSendHere() const {
    return chosenFolder().has_value() && !folderProblem().has_value() && !busy_ && !finishedDespiteCancel_;
}

void RemoteStationPairSheetModel::shown() {
    isShown_ = true;
    discovery_.start();
    // An existing pairing fills in its account and station name, the latter in place of the name
    // the constructor took from the computer. The password has to be typed again.
    if (const auto &current = station_.settings().backupStation) {
        user_ = current->user;
        stationName_ = current->stationName;
    }
    emit changed();
}

void RemoteStationPairSheetModel::closed() {
    // Pairs each stop of the discovery with the start made in shown, so a second close does
    // nothing.
    if (!isShown_)
        return;
    isShown_ = false;
    discovery_.stop();
    // From here on, look-ups and queued calls of the old browser carry an outdated generation and
    // are ignored when they arrive.
    ++browserGeneration_;
    stopNameLookUp();
    checkTrustedKeyOnRecord();
    pendingHostKey_.reset();
    abandonQuestion();
    pendingNamesakes_.reset();
    if (namesakeQuestion_)
        namesakeQuestion_->abandon();
    if (pairing_)
        pairing_->cancel();
    browser_.reset();
    password_.clear();
}

void RemoteStationPairSheetModel::goToLogin() {
    if (!selectedServer())
        return;
    message_.reset();
    step_ = Step::login;
    emit changed();
}

void RemoteStationPairSheetModel::activate(const QString &serverID) {
    // Picks and goes on in one action. If the server has just left the list, goToLogin returns
    // early without a signal, so the new selection is announced here in any case.
    selection_ = serverID;
    goToLogin();
    emit changed();
}

void RemoteStationPairSheetModel::backToPick() {
    step_ = Step::pick;
    // The password was typed for the computer picked before, so it isn't carried over to another
    // one. backToLogin keeps it, since there the computer stays the same.
    password_.clear();
    message_.reset();
    emit changed();
}

// Starts a login: it checks the entries, ends what is left of the previous login, makes a browser,
// and looks up the host name. The browser loads nothing here; finishNameLookUp starts that once an
// address is known.
void RemoteStationPairSheetModel::goToFolder() {
    const auto server = selectedServer();
    if (!canLeaveLogin())
        return;
    if (!server) {
        // The chosen computer left the list (its discovery daemon restarting, say): Next says so
        // rather than doing nothing.
        if (selection_ && step_ == Step::login) {
            message_ = *selection_ + QStringLiteral(" isn’t listed on the network at the moment; one that "
                                                    "has just restarted can take a moment to be found. "
                                                    "Press Next again in a moment.");
            emit changed();
        }
        return;
    }
    message_.reset();
    const SSHTarget target = StationLogin::loginTarget(*server, user_);

    std::optional<BackupStationTarget> remembered;
    // The earlier pairing counts only if it was with this same host, since its remote folder means
    // nothing on another computer. loadBrowser falls back on it when the station names no backup
    // folder.
    if (station_.settings().backupStation && station_.settings().backupStation->host == target.host)
        remembered = station_.settings().backupStation;

    // A question of the previous login is refused before the new one can ask.
    checkTrustedKeyOnRecord();
    abandonQuestion();
    pendingHostKey_.reset();
    browser_ = services_.makeBrowser(
        target, password_, makeConfirmation(QStringLiteral("Press Back, then Next, to be asked again.")));
    browserSelection_.reset();
    backupFolder_.reset();
    // Kept apart from backupFolder_, which is empty both before the station was asked and after it
    // answered that it has none; this flag tells the two apart.
    lookedForBackupFolder_ = false;
    step_ = Step::folder;
    // Each login gets its own number, and its callbacks carry it. If login 3 is left with Back,
    // the counter moves to 4, and a late answer for 3 no longer matches.
    const int generation = ++browserGeneration_;
    // This slot is connected ahead of the plain forwarding one below, so the trust check and the
    // refusal are dealt with before the sheet's own observers redraw.
    connect(browser_.get(), &RemoteFolderBrowserModel::changed, this, [this, generation] {
        // The login is over once the browser shows a folder or says why it can't.
        if (browser_ && !browser_->isLoading() && (browser_->path() || browser_->error()))
            checkTrustedKeyOnRecord();
        // A password or account the station refused is the login step's to mend, where it is typed: the
        // browser is let go once its own signal has been handled.
        if (browser_ && !browser_->isLoading() && browser_->loginRefused() && !browser_->path() &&
            browser_->error())
            QMetaObject::invokeMethod(
                this, [this, generation] { backToLoginRefused(generation); }, Qt::QueuedConnection);
    });
    connect(browser_.get(), &RemoteFolderBrowserModel::changed, this, &RemoteStationPairSheetModel::changed);
    logInfo(QStringLiteral("Send To setup: logging in to ") + esc(server->id) + QStringLiteral(" as ") +
            esc(target.user) + QStringLiteral(" to choose the folder"));

    // The name is found first, so that the sheet can say what it waits for while nothing answers
    // for it; the login then goes to the addresses found without asking the network again.
    const SSHTarget &where = browser_->target();
    // The port has to fit 16 bits and not be zero: none gives 22, 0 becomes 1, and 70000 becomes
    // 65535.
    auto reach = std::make_shared<TrevantaKit::StationReach>(
        where.host, static_cast<quint16>(std::clamp<qint64>(where.port.value_or(22), 1, 65535)),
        services_.addresses);
    // Must be set before loadBrowser opens the session, or the login would look the name up by
    // itself.
    browser_->session().setStationReach(reach);
    lookingUp_ = true;
    // The timer and the worker's look-up share one limit. Whichever reports first ends the look-up
    // in finishNameLookUp, and the other then finds lookingUp_ false and is ignored.
    const std::chrono::milliseconds limit = services_.lookUpLimit.value_or(defaultLookUpLimit);
    lookUpTimer_.start(limit);
    // Created here and tested on the main thread, where the sheet also lives; the worker merely
    // carries it along, because the sheet may be gone by the time the look-up ends.
    QPointer<RemoteStationPairSheetModel> self(this);
    SSHBackground::start([self, generation, reach, limit, remembered] {
        const TrevantaKit::StationReach::Turn turn = reach->turn({limit, limit, std::nullopt});
        // The failure text is taken over only when no address came back, since finishNameLookUp
        // decides by the addresses alone.
        const TrevantaKit::StationAddresses::Lookup found{
            turn.addresses(), turn.addresses().isEmpty() ? turn.result().failure : QString()};
        SSHBackground::onMainThread([self, generation, found, remembered] {
            if (self)
                self->finishNameLookUp(generation, found, remembered);
        });
    });
    emit changed();
}

std::optional<QString> RemoteStationPairSheetModel::progressText() const {
    if (!lookingUp_ || !browser_)
        return std::nullopt;
    return QStringLiteral("Looking up ") + browser_->target().displayName +
           QStringLiteral(" on the network…");
}

// Clearing the flag is what makes a late result harmless, as the worker itself isn't stopped;
// stopping the timer keeps the limit from reporting a failure for a step already left.
void RemoteStationPairSheetModel::stopNameLookUp() {
    lookingUp_ = false;
    lookUpTimer_.stop();
}

void RemoteStationPairSheetModel::finishNameLookUp(int generation,
                                                   const TrevantaKit::StationAddresses::Lookup &found,
                                                   const std::optional<BackupStationTarget> &remembered) {
    // Accepts one result per login: the generation rules out older logins, lookingUp_ rules out
    // the second of timer and worker, and the step and browser tests guard what is used below.
    if (generation != browserGeneration_ || !lookingUp_ || step_ != Step::folder || !browser_)
        return;
    stopNameLookUp();
    if (found.addresses.isEmpty()) {
        // The discovered name is what the person chose; the list may have lost it meanwhile.
        const QString name = browser_->target().displayName;
        Log::shared().error(kRemote, QStringLiteral("Send To setup: ") + esc(name) +
                                         QStringLiteral(" wasn't found on the network: ") +
                                         esc(found.failure));
        // The sheet stays on the folder step with a browser that was never loaded. Going Back and
        // pressing Next makes a new one, which is why the text sends the person that way.
        message_ =
            name + QStringLiteral(" wasn’t found on the network. Check that it is switched on and on the "
                                  "same network as this computer; one that has just restarted can take "
                                  "a moment to be found. Then go Back and press Next to try again.");
        emit changed();
        return;
    }
    loadBrowser(generation, remembered);
    emit changed();
}

// Loads the browser with a callback that chooses the starting folder once logged in: first the
// destination the station published, then the folder of the remembered pairing, else none. The
// look-up function is copied beforehand so that the callback needn't read this object's members
// away from the main thread.
void RemoteStationPairSheetModel::loadBrowser(int generation,
                                              const std::optional<BackupStationTarget> &remembered) {
    QPointer<RemoteStationPairSheetModel> self(this);
    const auto lookUp = services_.backupFolderOn;
    browser_->load([self, generation, remembered, lookUp](TrevantaKit::TransferSession &session,
                                                          const QString &) -> std::optional<QString> {
        const std::optional<QString> destination = lookUp(session);
        // The answer goes to the sheet by a separate route from the callback's return value, since
        // that value may be the remembered folder, which says nothing of what the station
        // published.
        SSHBackground::onMainThread([self, generation, destination] {
            if (self)
                self->finishLookup(generation, destination);
        });
        if (destination)
            return destination;
        if (remembered && !remembered->remoteRoot.isEmpty())
            return remembered->remoteRoot;
        return std::nullopt;
    });
}

void RemoteStationPairSheetModel::finishLookup(int generation, const std::optional<QString> &destination) {
    // Outdated answers are dropped here too: the person may have gone back, or logged in
    // elsewhere, while the station was being asked.
    if (generation != browserGeneration_ || step_ != Step::folder)
        return;
    backupFolder_ = destination;
    lookedForBackupFolder_ = true;
    const QString name = macName();
    if (destination)
        logInfo(QStringLiteral("Send To setup: ") + esc(name) + QStringLiteral(" backs up into ") +
                esc(*destination));
    else
        logInfo(QStringLiteral("Send To setup: ") + esc(name) +
                QStringLiteral(" has no Kestrune backup folder (no receive.json)"));
    // The own-folder switch starts off for each answered login, even if it was turned on while the
    // station was still being asked.
    ownFolder_ = false;
    emit changed();
}

void RemoteStationPairSheetModel::backToLogin() {
    // Raised first, so that whatever the old browser still has queued is outdated before the
    // browser is let go. The `changed` at the end then finds no browser and clears the stations
    // found in its folder.
    ++browserGeneration_;
    stopNameLookUp();
    checkTrustedKeyOnRecord();
    abandonQuestion();
    pendingHostKey_.reset();
    browser_.reset();
    browserSelection_.reset();
    message_.reset();
    step_ = Step::login;
    emit changed();
}

void RemoteStationPairSheetModel::backToLoginRefused(int generation) {
    // The browser may signal several times after a refusal and queue this call each time. The
    // first call raises the generation through backToLogin, so the others stop here.
    if (generation != browserGeneration_ || step_ != Step::folder || !browser_ || !browser_->error())
        return;
    // Copied, because backToLogin destroys the browser that holds the text.
    const QString error = *browser_->error();
    logInfo(QStringLiteral("Send To setup: the login was refused: ") + esc(error));
    backToLogin();
    // Set after backToLogin, which clears the message; the other way round the reason for the
    // refusal would be lost.
    message_ = error;
    emit changed();
}

void RemoteStationPairSheetModel::sendHere() {
    const auto server = selectedServer();
    const auto folder = chosenFolder();
    // Repeats the conditions of canSendHere and also needs the server to be listed still, as its
    // host and port are read from there. busy_ keeps a second press from starting a second
    // pairing.
    if (!server || !folder || folderProblem() || busy_ || finishedDespiteCancel_)
        return;
    busy_ = true;
    message_.reset();
    const QString user = trimmedUser();
    const QString name = trimmedName();
    logInfo(QStringLiteral("Send To setup: ") + esc(server->id) + QStringLiteral(" as ") + esc(user) +
            QStringLiteral(", station “") + esc(name) + QStringLiteral("”, folder ") + esc(*folder));
    BackupStationTarget target;
    target.user = user;
    target.host = server->connectHost();
    target.port = loginPort(server->port);
    target.displayName = server->id;
    target.remoteRoot = *folder;
    target.stationName = name;

    // The browser's login may still have a question open. It is settled before makeConfirmation
    // puts the pairing's own question in its place, since question_ holds one at a time.
    checkTrustedKeyOnRecord();
    abandonQuestion();
    pendingHostKey_.reset();
    const TrevantaKit::SFTPSession::HostKeyConfirmation confirm =
        makeConfirmation(QStringLiteral("Press Send Here to be asked again."));
    pairing_ = std::make_shared<CancelFlag>();
    QPointer<RemoteStationPairSheetModel> self(this);
    auto question = std::make_shared<PersonQuestion>();
    namesakeQuestion_ = question;
    pendingNamesakes_.reset();
    // Called on a worker thread, so showing the question is passed to the main thread. The
    // question object travels with it, which keeps it alive until both sides are done with it.
    const RemoteStationEngine::NamesakeConfirmation replaceNamesakes =
        [self, question](const QList<BackupStationPairing::Namesake> &namesakes) {
            return question->ask(hostKeyAnswerSeconds, [self, question, namesakes] {
                SSHBackground::onMainThread([self, question, namesakes] {
                    // A question that has been replaced or dropped in the meantime must not appear
                    // on the sheet, where an answer would go to whatever question is current.
                    if (!self || self->namesakeQuestion_ != question)
                        return;
                    self->pendingNamesakes_ = namesakes;
                    logInfo(QStringLiteral("Send To setup: the station name is taken on ") +
                            esc(self->macName()) +
                            QStringLiteral(" — asking whether to replace that station"));
                    emit self->changed();
                });
            });
        };
    // Comes before the call to pair, which without an engine runs its callback at once: busy_, the
    // cancel flag and the questions all have to be in place by then.
    emit changed();
    station_.pair(
        target, password_,
        [self, target](const std::optional<QString> &error) {
            if (self)
                self->finishPairing(target, error);
        },
        confirm, pairing_, replaceNamesakes, folderPlace_.confirmation());
}

// Ends a pairing in one of four ways. Success closes the sheet; success after Cancel keeps it open
// with an explanation; an error after Cancel closes it without a message; any other error is
// shown, and the password is kept so that Send Here can be pressed again.
void RemoteStationPairSheetModel::finishPairing(const BackupStationTarget &target,
                                                const std::optional<QString> &error) {
    busy_ = false;
    pairing_.reset();
    checkTrustedKeyOnRecord();
    pendingHostKey_.reset();
    question_.reset();
    pendingNamesakes_.reset();
    if (namesakeQuestion_)
        namesakeQuestion_->abandon();
    namesakeQuestion_.reset();
    // Read before it is cleared, since the outcome below depends on whether Cancel was pressed,
    // and a later attempt must start without it.
    const bool wasCancelling = cancelling_;
    cancelling_ = false;
    if (!error) {
        logInfo(QStringLiteral("Send To set: ") + esc(target.displayName) + QStringLiteral(" › ") +
                esc(target.remoteRoot));
        password_.clear();
        if (wasCancelling) {
            // Cancel came after the Backup Station's side was in place: the pairing is stored, and
            // the sheet says so rather than closing as if nothing had happened.
            finishedDespiteCancel_ = true;
            message_ = QStringLiteral("Setting up had already finished when Cancel was pressed: this station "
                                      "now sends to ") +
                       target.displayName + QStringLiteral(", folder ") + target.remoteRoot +
                       QLatin1Char('.');
            emit changed();
            return;
        }
        emit changed();
        emit dismissRequested();
        return;
    }
    if (wasCancelling) {
        emit changed();
        emit dismissRequested();
        return;
    }
    message_ =
        QStringLiteral("Couldn’t set up sending to ") + target.displayName + QStringLiteral(": ") + *error;
    Log::shared().error(kRemote, QStringLiteral("Send To setup with ") + esc(target.displayName) +
                                     QStringLiteral(" failed: ") + esc(*error));
    emit changed();
}

void RemoteStationPairSheetModel::cancel() {
    // A second press while the pairing is winding down changes nothing; finishPairing will close
    // the sheet or explain.
    if (cancelling_)
        return;
    if (!finishedDespiteCancel_)
        logInfo(QStringLiteral("Send To setup cancelled at step ") + caption(step_));
    if (busy_ && pairing_) {
        // The pairing stops at its next step unless the Backup Station's side is already done; the
        // sheet stays until it knows which.
        cancelling_ = true;
        // The flag is raised before the questions are abandoned: a worker released from its wait
        // then finds the cancellation already there at its next step.
        pairing_->cancel();
        abandonQuestion();
        pendingHostKey_.reset();
        pendingNamesakes_.reset();
        if (namesakeQuestion_)
            namesakeQuestion_->abandon();
        message_ = QStringLiteral("Stopping the setup…");
        emit changed();
        return;
    }
    emit dismissRequested();
}

// Builds the function a login calls when it meets an unknown or changed host key, and makes its
// question the current one. Callers abandon the previous question first, because replacing
// question_ alone wouldn't release a worker waiting on it. `askAgain` tells the person how to get
// the question back.
SFTPSession::HostKeyConfirmation RemoteStationPairSheetModel::makeConfirmation(const QString &askAgain) {
    auto question = std::make_shared<HostKeyQuestion>();
    question_ = question;
    QPointer<RemoteStationPairSheetModel> self(this);
    const SFTPSession::HostKeyConfirmation asked = HostKeyQuestion::confirmation(
        question, hostKeyAnswerLimit_,
        [self, question](const SFTPSession::HostKeyPrompt &prompt) {
            // Only the current question may appear. One from a login left in the meantime is
            // passed over, even though its worker still holds it.
            if (!self || self->question_ != question)
                return;
            self->pendingHostKey_ = prompt;
            Log::shared().info(kRemote,
                               QStringLiteral("Send To setup: ") + esc(prompt.host) +
                                   (prompt.changed ? QStringLiteral(" shows a changed host key ")
                                                   : QStringLiteral(" is new here — host key ")) +
                                   esc(prompt.keyType) + QLatin1Char(' ') + esc(prompt.fingerprint) +
                                   (prompt.changed ? QStringLiteral(" (on record: ") +
                                                         esc(prompt.recordedFingerprint) + QLatin1Char(')')
                                                   : QString()) +
                                   QStringLiteral(" shown for confirmation"));
            emit self->changed();
        },
        askAgain);
    // However the question ends, nobody waits for its answer any more: left on the sheet, a late
    // Trust would be taken for one that counted.
    return [asked, self, question](const SFTPSession::HostKeyPrompt &prompt) {
        // Passed to the main thread, where pendingHostKey_ is read and written. It carries the
        // question, so that endQuestion can tell whether the prompt shown is still this one's.
        const auto ended = [self, question] {
            SSHBackground::onMainThread([self, question] {
                if (self)
                    self->endQuestion(question);
            });
        };
        try {
            const bool trusted = asked(prompt);
            ended();
            return trusted;
        } catch (...) {
            // A question that ends in an exception has to leave the sheet as well; the exception
            // then goes on to the login that asked.
            ended();
            throw;
        }
    };
}

void RemoteStationPairSheetModel::endQuestion(const std::shared_ptr<HostKeyQuestion> &question) {
    // A late end of question A must not remove the prompt of question B, which has taken its
    // place. After an answer the prompt is gone already, and nothing is signalled twice.
    if (question != question_ || !pendingHostKey_)
        return;
    pendingHostKey_.reset();
    emit changed();
}

void RemoteStationPairSheetModel::checkTrustedKeyOnRecord() {
    // Callers run this wherever a login may have ended, often repeatedly. Taking trustGiven_ out
    // below means that each Trust is checked and logged once.
    if (!trustGiven_)
        return;
    const SFTPSession::HostKeyPrompt prompt = *trustGiven_;
    trustGiven_.reset();
    // The login writes the key after the answer and may fail to; only the record says it is trusted.
    SSHBackground::start([prompt] {
        // Affects nothing but the log. The worker has its own copy of the prompt and doesn't touch
        // the sheet, which may be closed by then.
        const bool recorded = SSHKey::hostRecord(prompt.host, prompt.port).isRecorded(prompt.fingerprint);
        logInfo(QStringLiteral("Send To setup: host key of ") + esc(prompt.host) +
                (recorded ? QStringLiteral(" trusted")
                          : QStringLiteral(" isn’t on record, so it isn’t trusted")));
    });
}

void RemoteStationPairSheetModel::answerHostKey(bool trust) {
    // Only a question on screen can be answered; no answer is kept for a later one.
    if (!pendingHostKey_)
        return;
    const TrevantaKit::SFTPSession::HostKeyPrompt prompt = *pendingHostKey_;
    pendingHostKey_.reset();
    // A yes isn't logged here, because the key may yet fail to be stored; it is kept for
    // checkTrustedKeyOnRecord. A no is final and is logged at once.
    if (trust)
        trustGiven_ = prompt;
    else
        logInfo(QStringLiteral("Send To setup: host key of ") + esc(prompt.host) +
                QStringLiteral(" not trusted"));
    if (question_)
        question_->answer(trust);
    emit changed();
}

void RemoteStationPairSheetModel::abandonQuestion() {
    // Abandoning releases the waiting worker. Dropping the pointer afterwards makes that
    // question's late callbacks fail their comparison with question_.
    if (question_)
        question_->abandon();
    question_.reset();
}

QString RemoteStationPairSheetModel::namesakeQuestion() const {
    if (!pendingNamesakes_ || pendingNamesakes_->isEmpty())
        return QString();
    QString text = BackupStationPairing::namesakeText(*pendingNamesakes_, macName());
    // The text opens a sentence here, so its first letter is raised; this needs namesakeText to
    // give at least one character for a list that isn't empty.
    text[0] = text[0].toUpper();
    return text + QStringLiteral(". Replace it with this station? It then can’t send there any more. Or "
                                 "choose another name for this station.");
}

void RemoteStationPairSheetModel::answerNamesake(bool replace) {
    // Only a question on screen can be answered.
    if (!pendingNamesakes_)
        return;
    // Cleared before the answer is passed on, so a second click finds no question and can't answer
    // twice.
    pendingNamesakes_.reset();
    logInfo(replace ? QStringLiteral("Send To setup: replacing the other station of that name")
                    : QStringLiteral("Send To setup: keeping the other station of that name"));
    if (namesakeQuestion_)
        namesakeQuestion_->answer(replace);
    emit changed();
}

std::optional<QString> RemoteStationPairSheetModel::sharedFolderNote() const {
    // A folder that can't be used shows its problem instead; who else sends there would not
    // matter.
    if (folderProblem())
        return std::nullopt;
    return sharedFolderNote(stationsThere_, QStringLiteral("“") + trimmedName() + QStringLiteral("”"));
}

// Runs on every `changed` and emits that signal itself, so it must settle: the key of folder and
// name is stored before anything is emitted, and a nested run with the same key returns early.
void RemoteStationPairSheetModel::lookForStationsThere() {
    const std::optional<QString> chosen =
        browser_ && browser_->path() && !folderProblem() ? chosenFolder() : std::nullopt;
    // Called each time, ahead of the key test, because it also depends on the session and the
    // computer's name, which aren't part of the key.
    folderPlace_.lookAt(browser_ ? browser_->sharedSession() : nullptr, chosen, macName());
    const QString name = trimmedName();
    // This station's own name is left out of what is found, so a new name looks again.
    const std::optional<QString> key =
        chosen ? std::optional<QString>(*chosen + QLatin1Char('\n') + name) : std::nullopt;
    if (key == stationsFolder_)
        return;
    stationsFolder_ = key;
    // The old stations go at once, so that the note doesn't speak of the previous folder while the
    // new one is being listed. The signal at the end is needed only if there were some to remove.
    const bool hadStations = !stationsThere_.isEmpty();
    stationsThere_.clear();
    if (chosen) {
        // The root is turned into an empty text first, so that “/” gives “/” plus the folder name
        // rather than two slashes, while “/Backups” gives “/Backups/” plus the name.
        const QString folder = (*chosen == QLatin1String("/") ? QString() : *chosen) + QLatin1Char('/') +
                               SendRecords::checkInFolderName;
        QPointer<RemoteStationPairSheetModel> self(this);
        // The shared session stays alive in this capture even if the person goes back and the
        // browser is dropped. Everything else the worker needs is copied as well, so it reads no
        // members of the sheet.
        SSHBackground::start([self, session = browser_->sharedSession(), folder, name, key, chosen,
                              ownNamesOn = services_.ownNamesOn] {
            QStringList found;
            try {
                const QList<TrevantaKit::RemoteFile> listing = session->listExactly(folder);
                // The first pass leaves out just the present name. The station's own earlier names
                // take another request over the session, so they are fetched only when this pass
                // found something.
                found = stationsOfListing(listing, name);
                // Records of other names may be this station's own from an earlier pairing.
                if (!found.isEmpty())
                    found = stationsOfListing(listing, name, ownNamesOn(*session));
            } catch (...) {
                // No check-in folder there: nobody sends into it yet.
            }
            SSHBackground::onMainThread([self, key, chosen, found] {
                // Drops the result if the folder or the name has changed since. An empty result
                // equals the list already cleared above, so it causes no further signal.
                if (!self || self->stationsFolder_ != key || self->stationsThere_ == found)
                    return;
                self->stationsThere_ = found;
                if (!found.isEmpty())
                    logInfo(QStringLiteral("Send To setup: ") + esc(*chosen) +
                            QStringLiteral(" already receives from ") +
                            esc(found.join(QStringLiteral(", "))));
                emit self->changed();
            });
        });
    }
    if (hadStations)
        emit changed();
}
