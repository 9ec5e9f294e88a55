/*
 * Leads a person from picking a discovered station through a login to browsing its folders, and
 * hands the chosen folder to a callback. The steps run pick, login, browse: next() needs a
 * selected station, connect() starts the login, and a login that worked opens the browser. Login
 * work runs in the background on copies of what it needs, and its outcome comes back to the main
 * thread, where the model's fields are changed. While it runs, busy_ keeps a second login from
 * starting, and an open host key question waits in pendingHostKey_ for answerHostKey(). Whoever
 * shows the model reads its state again at each changed().
 */
#include "SSH/SSHStationSheetModel.h"

#include "SSH/SSHBackground.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/StationKeyInstaller.h"
#include "SSH/StationLogin.h"
#include "TrevantaKit/ServerDiscovery.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>

using TrevantaKit::DiscoveredServer;
using TrevantaKit::SFTPSession;

namespace {
const QString kRememberedUsers = QStringLiteral("sshUserByStation");

// The stored user per station; empty when what is stored is not a map of texts.
QVariantMap rememberedUsers(const UserDefaults &defaults) {
    const QVariant stored = defaults.object(kRememberedUsers);
    // A value that was never stored fails this test too, so a first start gives an empty map.
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap users = stored.toMap();
    // One entry that is not a text discards the whole map; the next rememberUser() then stores a
    // map with only its own entry.
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return {};
    }
    return users;
}
} // namespace

SSHStationSheetModel::SSHStationSheetModel(const QString &title, const FolderSlot &current,
                                           std::function<void(const FolderSlot &)> onChoose,
                                           TrevantaKit::ServerDiscovery &discovery,
                                           std::shared_ptr<UserDefaults> defaults, LoginSteps steps,
                                           QObject *parent)
    : QObject(parent), title_(title), current_(current), onChoose_(std::move(onChoose)),
      discovery_(discovery), defaults_(std::move(defaults)), steps_(std::move(steps)) {
    // The caller may pass any of the steps; each one left empty is filled from the real ones, so a
    // single step can be replaced while the others work as usual.
    const LoginSteps real = realSteps();
    if (!steps_.check)
        steps_.check = real.check;
    if (!steps_.confirmHostKey)
        steps_.confirmHostKey = real.confirmHostKey;
    if (!steps_.installMasterKey)
        steps_.installMasterKey = real.installMasterKey;
    if (!steps_.isKnownHost)
        steps_.isKnownHost = real.isKnownHost;
    if (!steps_.forgetHost)
        steps_.forgetHost = real.forgetHost;
    if (!steps_.makeBrowser)
        steps_.makeBrowser = real.makeBrowser;
    // The station list and its empty text are worked out from the discovery at each call, so
    // passing its signals on is enough to bring the display up to date.
    QObject::connect(&discovery_, &TrevantaKit::ServerDiscovery::serversChanged, this,
                     &SSHStationSheetModel::changed);
    QObject::connect(&discovery_, &TrevantaKit::ServerDiscovery::isLocalNetworkDeniedChanged, this,
                     &SSHStationSheetModel::changed);
}

SSHStationSheetModel::LoginSteps SSHStationSheetModel::realSteps() {
    LoginSteps steps;
    steps.check = [](const SSHTarget &target) {
        // The returned key is not used here and a failure is swallowed: the login check below runs
        // either way, and its result is what the person sees.
        try {
            SSHKey::masterPublicKey();
        } catch (...) {
        }
        // Never records a host key: a new station's is shown first (confirmHostKey).
        return SSHStation::check(target);
    };
    steps.confirmHostKey = &StationKeyInstaller::confirmHostKey;
    steps.installMasterKey = [](const SSHTarget &target, const QString &password,
                                const SFTPSession::HostKeyConfirmation &confirm) {
        return StationKeyInstaller::installMasterKey(target, password, confirm);
    };
    steps.isKnownHost = &SSHKey::isKnownHost;
    steps.forgetHost = &SSHKey::forgetHost;
    steps.makeBrowser = [](const SSHTarget &target) {
        return std::make_unique<RemoteFolderBrowserModel>(target, std::nullopt);
    };
    return steps;
}

// The sheet that would answer is going away, so a question that is still open is given up rather
// than left waiting for it.
SSHStationSheetModel::~SSHStationSheetModel() {
    abandonQuestion();
}

// Does nothing when no question is open, so closed() and the destructor may both call it.
void SSHStationSheetModel::abandonQuestion() {
    if (question_)
        question_->abandon();
    question_.reset();
}

// An unchanged value emits nothing, here and in the setters below; otherwise a view that writes
// its value back on changed() would go round in a loop.
void SSHStationSheetModel::setSelection(const std::optional<QString> &id) {
    if (selection_ == id)
        return;
    selection_ = id;
    emit changed();
}

void SSHStationSheetModel::setUser(const QString &user) {
    if (user_ == user)
        return;
    user_ = user;
    emit changed();
}

void SSHStationSheetModel::setPassword(const QString &password) {
    if (password_ == password)
        return;
    password_ = password;
    emit changed();
}

void SSHStationSheetModel::setBrowserSelection(const std::optional<QString> &id) {
    if (browserSelection_ == id)
        return;
    browserSelection_ = id;
    emit changed();
}

std::optional<DiscoveredServer> SSHStationSheetModel::selectedServer() const {
    return StationLogin::selectedServer(discovery_, selection_);
}

QString SSHStationSheetModel::stationName() const {
    const auto server = selectedServer();
    return server ? server->id : QStringLiteral("the station");
}

QString SSHStationSheetModel::emptyListText() const {
    return StationLogin::emptyListText(discovery_);
}

// Covers only the user name and a running login; that a station is still selected is tested by
// connect() itself, through target().
bool SSHStationSheetModel::canConnect() const {
    return !StationLogin::trimmed(user_).isEmpty() && !busy_;
}

// Built anew from the current selection and user name at each call, and nothing without a selected
// station. The login passes an empty path, choose() the chosen one.
std::optional<SSHTarget> SSHStationSheetModel::target(const QString &remotePath) const {
    const auto server = selectedServer();
    if (!server)
        return std::nullopt;
    SSHTarget target = StationLogin::loginTarget(*server, user_);
    target.remotePath = remotePath;
    return target;
}

// A folder selected in the browser's list wins over the folder the browser has open; there is
// nothing to choose before either exists.
std::optional<QString> SSHStationSheetModel::chosenPath() const {
    if (browserSelection_)
        return browserSelection_;
    if (browser_ && browser_->path())
        return browser_->path();
    return std::nullopt;
}

QString SSHStationSheetModel::chooseTitle() const {
    const auto chosen = chosenPath();
    if (!chosen)
        return QStringLiteral("Choose");
    QString trimmed = *chosen;
    // Stops at one character so that the root stays "/". For example "/data/photos/" becomes
    // "/data/photos", and the title shows "photos".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    // Without any slash lastIndexOf gives -1, so mid(0) keeps the whole text.
    const QString last =
        trimmed == QLatin1String("/") ? trimmed : trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    return QStringLiteral("Choose “") + last + QStringLiteral("”");
}

// The root folder can be opened in the browser but not chosen.
bool SSHStationSheetModel::canChoose() const {
    const auto chosen = chosenPath();
    return chosen && *chosen != QLatin1String("/");
}

void SSHStationSheetModel::shown() {
    discovery_.start();
}

// Ends what shown() and the login began; the pending key is cleared along with its question, so no
// answer can be given once the sheet is closed.
void SSHStationSheetModel::closed() {
    discovery_.stop();
    pendingHostKey_.reset();
    abandonQuestion();
    browser_.reset();
}

QString SSHStationSheetModel::rememberedUser(const QString &stationID) const {
    if (!defaults_)
        return QString();
    return rememberedUsers(*defaults_).value(stationID).toString();
}

// Reads the stored map first and writes it back whole, so the names kept for other stations
// survive.
void SSHStationSheetModel::rememberUser(const QString &user, const QString &stationID) {
    if (!defaults_)
        return;
    QVariantMap users = rememberedUsers(*defaults_);
    users.insert(stationID, user);
    defaults_->set(kRememberedUsers, users);
}

void SSHStationSheetModel::next() {
    const auto server = selectedServer();
    if (!server)
        return;
    // Replaces whatever was typed before, with an empty name for a station that has none stored.
    // finishLogin() stores under the target's displayName, so that must equal the server's id for
    // the name to be found here.
    user_ = rememberedUser(server->id);
    message_.reset();
    step_ = Step::login;
    emit changed();
}

void SSHStationSheetModel::activate(const QString &serverID) {
    selection_ = serverID;
    next();
    // next() returns without a signal when the id matches no station; this one still announces the
    // new selection.
    emit changed();
}

// The password does not survive going back, while the selection and the user name stay.
void SSHStationSheetModel::back() {
    step_ = Step::pick;
    password_.clear();
    message_.reset();
    emit changed();
}

// This name hides QObject::connect inside the class, which is why signal connections here are
// written with "QObject::" in front.
void SSHStationSheetModel::connect() {
    const auto loginTarget = target(QString());
    if (!loginTarget || busy_)
        return;
    busy_ = true;
    message_.reset();
    emit changed();
    logIn(*loginTarget, password_);
}

void SSHStationSheetModel::logIn(const SSHTarget &target, const QString &password) {
    auto question = std::make_shared<HostKeyQuestion>();
    question_ = question;
    // The login can outlive the sheet: the pointer turns null when the model is deleted, so each
    // callback tests it before use. The steps are copied for the same reason.
    QPointer<SSHStationSheetModel> self(this);
    const LoginSteps steps = steps_;

    // Asked on the installer's session thread; the answer comes from the sheet.
    const SFTPSession::HostKeyConfirmation asked = HostKeyQuestion::confirmation(
        question, hostKeyAnswerSeconds,
        [self](const SFTPSession::HostKeyPrompt &prompt) {
            if (!self)
                return;
            self->pendingHostKey_ = prompt;
            emit self->changed();
        },
        QStringLiteral("Press Connect to be asked again."));
    // Whether the person trusted a changed key; the session has replaced the record once its
    // confirmation step returns.
    auto replacing = std::make_shared<std::atomic<bool>>(false);
    const SFTPSession::HostKeyConfirmation confirm = [asked,
                                                      replacing](const SFTPSession::HostKeyPrompt &prompt) {
        const bool trusted = asked(prompt);
        // A yes to a station's first key leaves the flag alone, since nothing on record was
        // replaced.
        if (trusted && prompt.changed)
            replacing->store(true);
        return trusted;
    };

    SSHBackground::start([self, steps, target, password, confirm, replacing] {
        Outcome outcome;
        // Carries the outcome to the main thread, and drops it there if the model is gone by then.
        auto finish = [self, target](const Outcome &result) {
            SSHBackground::onMainThread([self, target, result] {
                if (self)
                    self->finishLogin(target, result);
            });
        };
        // The host key question; false (the login over) when the key wasn't trusted.
        auto keyTrusted = [&] {
            try {
                steps.confirmHostKey(target, confirm);
                // Read only after the confirmation step has returned, when the record is already
                // replaced. The exchange also clears the flag, so a second question in the same
                // login does not report the first one's replacement again.
                if (replacing->exchange(false)) {
                    SSHBackground::onMainThread([self, target] {
                        if (self)
                            emit self->hostKeyReplaced(target);
                    });
                }
                return true;
            } catch (...) {
                // A no from the person and any other failure both arrive as an exception. The
                // outcome is already delivered here, so the caller must only return; finishing
                // again would report the login twice.
                finish(Outcome{false, SSHError::describe(std::current_exception())});
                return false;
            }
        };
        // A new station's host key is shown for a yes or no before anything logs in, and recorded
        // (under the station's name) only on a yes; the checks that follow never record one.
        if (!steps.isKnownHost(target.host, target.port) && !keyTrusted())
            return;
        using Kind = SSHStation::LoginResult::Kind;
        SSHStation::LoginResult first = steps.check(target);
        if (first.kind() == Kind::hostKeyChanged) {
            // The key on record and the one the computer shows now go side by side to the person;
            // only on their word does the new one replace the old, and the login is tried again.
            if (!keyTrusted())
                return;
            // Tried once more only: a key that still reads as changed falls through to the last
            // branch and is shown as a failure.
            first = steps.check(target);
        }
        if (first.kind() == Kind::ok) {
            outcome = {true, QStringLiteral("key login works")};
        } else if (first.kind() == Kind::keyNotAccepted && !password.isEmpty()) {
            // Stays empty when the installation throws; the outcome then already holds the reason
            // and the second check is skipped. Otherwise true means the key was there before,
            // false that it was added.
            std::optional<bool> alreadyThere;
            try {
                alreadyThere = steps.installMasterKey(target, password, confirm);
            } catch (...) {
                outcome = {false, QStringLiteral("Couldn’t log in as “") + target.user +
                                      QStringLiteral("” with that password: ") +
                                      SSHError::describe(std::current_exception())};
            }
            if (alreadyThere) {
                // Installing the key is not taken as success: only a login with the key itself
                // counts, since later steps have no password to fall back on.
                const SSHStation::LoginResult second = steps.check(target);
                const QString how = *alreadyThere ? QStringLiteral("already there") : QStringLiteral("added");
                if (second.kind() == Kind::ok)
                    outcome = {true, *alreadyThere ? QStringLiteral("key was already there")
                                                   : QStringLiteral("key added")};
                else
                    outcome = {false, QStringLiteral("The key was ") + how +
                                          QStringLiteral(", but a key login still fails: ") +
                                          second.message()};
            }
        } else if (first.kind() == Kind::keyNotAccepted) {
            outcome = {
                false,
                target.displayName +
                    QStringLiteral(" doesn’t know the backup computer’s key yet — type the password for “") +
                    target.user + QStringLiteral("” once.")};
        } else {
            // Reached for an unreachable station, a revoked key, a key that still reads as
            // changed, and any other failure; a password would help with none of these.
            outcome = {false, first.message()};
        }
        finish(outcome);
    });
}

void SSHStationSheetModel::answerHostKey(bool trust) {
    // Only a question on screen can be answered; no answer is kept for a later one.
    if (!pendingHostKey_)
        return;
    // Cleared before the answer goes out, so a second click finds no question and is ignored.
    pendingHostKey_.reset();
    if (question_)
        question_->answer(trust);
    emit changed();
}

// Frees the model for another attempt before looking at the outcome. A failure keeps the step, the
// user name and the password, so the person can correct them and connect again.
void SSHStationSheetModel::finishLogin(const SSHTarget &target, const Outcome &outcome) {
    busy_ = false;
    pendingHostKey_.reset();
    question_.reset();
    if (!outcome.worked) {
        message_ = outcome.text;
        emit changed();
        return;
    }
    password_.clear();
    // Reached only after a login that worked, so a mistyped name is not remembered.
    rememberUser(target.user, target.displayName);
    Log::shared().info(QStringLiteral("ssh"),
                       LogEscape::escaped(target.user + QLatin1Char('@') + target.host) +
                           QStringLiteral(": ") + outcome.text);
    openBrowser(target);
}

void SSHStationSheetModel::openBrowser(const SSHTarget &target) {
    browser_ = steps_.makeBrowser(target);
    // A selection made in an earlier browser may name a folder of another station.
    browserSelection_.reset();
    step_ = Step::browse;
    QObject::connect(browser_.get(), &RemoteFolderBrowserModel::changed, this,
                     &SSHStationSheetModel::changed);
    std::optional<QString> start;
    // Only the host is compared: the browser is given the slot's present folder to start in when
    // it lies on the same computer, even under another user.
    if (current_.ssh && current_.ssh->host == target.host)
        start = current_.ssh->remotePath;
    browser_->load([start](TrevantaKit::TransferSession &, const QString &) { return start; });
    emit changed();
}

void SSHStationSheetModel::choose() {
    const auto chosen = chosenPath();
    if (!chosen || chosen->isEmpty())
        return;
    // Uses the selection and user name as they are now; with no station selected any more, nothing
    // is chosen and the sheet stays open.
    const auto picked = target(*chosen);
    if (!picked)
        return;
    FolderSlot slot;
    slot.kind = FolderSlot::Kind::ssh;
    // Picking another folder does not switch the slot on or off.
    slot.enabled = current_.enabled;
    slot.ssh = *picked;
    Log::shared().info(QStringLiteral("setup"),
                       QStringLiteral("picked SSH ") +
                           LogEscape::escaped(picked->user + QLatin1Char('@') + picked->displayName +
                                              QLatin1Char(':') + picked->remotePath));
    // The slot is handed over before the sheet is asked to close.
    if (onChoose_)
        onChoose_(slot);
    emit dismissRequested();
}

// Only asks for the sheet to close, with no slot handed on; stopping the discovery and dropping
// the browser is left to closed().
void SSHStationSheetModel::cancel() {
    emit dismissRequested();
}
