/*
 * Keeps the open or closed state of the settings lock and drives its changes. One store read in
 * the constructor gives the starting state; a correct password, a newly set one or a reset opens
 * the lock and starts the idle timer, while locking or removing the password closes it and stops
 * that timer. After construction both flags change only through setters that signal real changes.
 * Questions to an administrator block a detached thread, and their answers are queued back to the
 * application's thread.
 */
#include "Admin/AdminLock.h"

#include "Admin/KeychainAdminPasswordStore.h"
#include "Platform/AdminAuthorizer.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"
#include "Platform/PolkitAdminAuthorizer.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/SecretPasswordStore.h"
#include "Platform/SystemClock.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "Settings/SettingChangeLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <thread>

namespace {

// Built on first use and handed out by reference, so shared() can fill the slot and
// installShared() can replace its content.
std::unique_ptr<AdminLock> &sharedSlot() {
    static std::unique_ptr<AdminLock> slot;
    return slot;
}

void assertMainThread() {
    // Before an application object exists there is no main thread to compare with, so the check
    // passes then.
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

AdminLock &AdminLock::shared() {
    auto &slot = sharedSlot();
    if (!slot) {
        auto runner = std::make_shared<QtProcessRunner>();
        slot = std::make_unique<AdminLock>(
            std::make_shared<KeychainAdminPasswordStore>(std::make_shared<SecretPasswordStore>()),
            std::make_shared<PolkitAdminAuthorizer>(runner), std::make_shared<SystemClock>());
        // Comes after the slot is filled, because the installed writer itself calls shared()
        // through logSettingChange.
        routeSettingChanges();
    }
    return *slot;
}

void AdminLock::installShared(std::unique_ptr<AdminLock> lock) {
    // The assignment destroys the previous lock, so a reference obtained earlier from shared()
    // must not be used after this.
    sharedSlot() = std::move(lock);
    routeSettingChanges();
}

void AdminLock::routeSettingChanges() {
    // The lambda captures no lock; logSettingChange looks up the current one for each line, so the
    // writer stays valid after a replacement.
    SettingChangeLog::setWriter(
        [](const QString &line, std::source_location loc) { AdminLock::logSettingChange(line, loc); });
}

std::unique_ptr<AdminLock> AdminLock::make(const Platform &platform) {
    return std::make_unique<AdminLock>(std::make_shared<KeychainAdminPasswordStore>(platform.passwordStore),
                                       platform.adminAuthorizer, platform.clock);
}

AdminLock::AdminLock(std::shared_ptr<AdminPasswordStore> store, std::shared_ptr<AdminAuthorizer> authorizer,
                     std::shared_ptr<Clock> clock, QObject *parent)
    : QObject(parent), store_(std::move(store)), authorizer_(std::move(authorizer)),
      clock_(std::move(clock)) {
    lastActivity_ = clock_ ? clock_->now() : QDateTime::currentDateTimeUtc();
    // Only configured here. The timer starts when the lock opens, since a closed lock has nothing
    // to time out.
    idleTimer_.setInterval(idleCheckInterval);
    idleTimer_.setSingleShot(false);
    connect(&idleTimer_, &QTimer::timeout, this, &AdminLock::checkIdle);

    // A missing store is turned into a failed read, so it ends in the error branch and starts
    // locked.
    const AdminPasswordLoad loaded =
        store_ ? store_->load() : AdminPasswordLoad::failed(QStringLiteral("no store"));
    switch (loaded.status) {
    case AdminPasswordLoad::Status::found:
        hasPassword_ = true;
        break;
    case AdminPasswordLoad::Status::notFound:
        hasPassword_ = false;
        break;
    case AdminPasswordLoad::Status::error:
        // Trouble reading the keyring must not open the setup: stay locked until it answers.
        hasPassword_ = true;
        Log::shared().error("admin",
                            QStringLiteral("can't read the admin password (%1) — the settings stay locked")
                                .arg(LogEscape::escaped(loaded.errorText)));
        break;
    }
}

AdminLock::~AdminLock() = default;

void AdminLock::setShowingUnlock(bool showing) {
    if (showingUnlock_ == showing)
        return;
    // The field changes before the signals go out, so a slot that reads the property sees the new
    // value, and one that sets the same value again returns early instead of looping.
    showingUnlock_ = showing;
    emit showingUnlockChanged(showing);
    emit stateChanged();
}

void AdminLock::setAfterUnlock(std::function<void()> action) {
    afterUnlock_ = std::move(action);
}

void AdminLock::clearAfterUnlock() {
    afterUnlock_ = nullptr;
}

void AdminLock::noteActivity() {
    lastActivity_ = clock_->now();
}

void AdminLock::setHasPassword(bool value) {
    if (hasPassword_ == value)
        return;
    hasPassword_ = value;
    emit hasPasswordChanged(value);
    emit stateChanged();
}

void AdminLock::setUnlocked(bool value) {
    if (isUnlocked_ == value)
        return;
    isUnlocked_ = value;
    emit isUnlockedChanged(value);
    emit stateChanged();
}

void AdminLock::startIdleTimer() {
    idleTimer_.start();
}

void AdminLock::stopIdleTimer() {
    idleTimer_.stop();
}

void AdminLock::lock(const QString &reason) {
    assertMainThread();
    // Also keeps a repeated request, such as a window closing after the idle check already locked,
    // from logging a second time.
    if (!hasPassword_ || !isUnlocked_)
        return;
    setUnlocked(false);
    stopIdleTimer();
    Log::shared().info("admin", QStringLiteral("locked (%1)").arg(reason));
}

bool AdminLock::unlock(const QString &password) {
    assertMainThread();
    // Reads the store again on each attempt, so a password changed or removed there since start-up
    // is taken into account.
    const AdminPasswordLoad loaded = store_->load();
    if (loaded.status == AdminPasswordLoad::Status::notFound) {
        // Clearing this flag alone is enough to open the setup, because isLocked() needs a
        // password as well as a closed lock.
        setHasPassword(false);
        return true;
    }
    if (loaded.status == AdminPasswordLoad::Status::error) {
        setHasPassword(true);
        Log::shared().error("admin", QStringLiteral("can't check the admin password (%1) — staying locked")
                                         .arg(LogEscape::escaped(loaded.errorText)));
        return false;
    }
    const AdminPasswordRecord &record = *loaded.record;
    // This test only logs. The refusal comes from matches() below: for a count such as 0,
    // deriveKey returns empty bytes, which match no password.
    if (record.rounds < AdminPasswordRecord::minimumRounds ||
        record.rounds > AdminPasswordRecord::maximumRounds)
        Log::shared().error(
            "admin",
            QStringLiteral("the stored admin password has an unusable round count (%1)").arg(record.rounds));
    if (!record.matches(password)) {
        Log::shared().error("admin", QStringLiteral("wrong admin password"));
        return false;
    }
    setUnlocked(true);
    // Without a fresh time the first idle check, 15 seconds later, could measure from input long
    // past and close the lock again.
    noteActivity();
    startIdleTimer();
    Log::shared().info("admin", QStringLiteral("unlocked"));
    // Moved out and cleared before it runs, so it runs once, and a follow-up that the action
    // itself registers is not wiped afterwards.
    auto action = std::move(afterUnlock_);
    afterUnlock_ = nullptr;
    if (action)
        action();
    return true;
}

bool AdminLock::setPassword(const QString &password) {
    assertMainThread();
    // With no password yet the lock counts as open, so the first one can be set without unlocking.
    if (hasPassword_ && !isUnlocked_)
        return false;
    const AdminPasswordRecord record =
        AdminPasswordRecord::make(password, AdminPasswordRecord::defaultRounds);
    // Saving comes before the state changes, so a failed save leaves flags and timer as they were
    // on entry.
    if (!store_->save(record))
        return false;
    // Read before setHasPassword(true), or the log line could not tell a first password from a
    // change.
    const bool hadPassword = hasPassword_;
    setHasPassword(true);
    setUnlocked(true);
    noteActivity();
    startIdleTimer();
    Log::shared().info("admin", hadPassword ? QStringLiteral("admin password changed")
                                            : QStringLiteral("admin password set"));
    return true;
}

bool AdminLock::resetPassword(const QString &password) {
    assertMainThread();
    // setPassword refuses while the lock is closed, so it has to be opened first. The
    // administrator is not asked here; the caller must already have the confirmation.
    setUnlocked(true);
    // The lock is open from here on, so it must close again by itself even if the save fails.
    noteActivity();
    startIdleTimer();
    Log::shared().info("admin", QStringLiteral("admin password reset by an administrator"));
    return setPassword(password);
}

void AdminLock::removePassword() {
    assertMainThread();
    if (hasPassword_ && !isUnlocked_)
        return;
    // If the store cannot remove the record, the password stays in force and the lock stays open.
    if (!store_->save(std::nullopt))
        return;
    // This flag drops first: in the other order, slots run by setUnlocked(false) would briefly see
    // a locked setup.
    setHasPassword(false);
    setUnlocked(false);
    stopIdleTimer();
    Log::shared().info("admin", QStringLiteral("admin password removed — Kestrune is no longer locked"));
}

void AdminLock::askAdministrator(const QString &prompt, std::function<void(bool)> answer) {
    askAdministrator(prompt, [answer = std::move(answer)](const AdminAuthorizer::Answer &reply) {
        if (answer)
            answer(reply.confirmed);
    });
}

void AdminLock::askAdministrator(const QString &prompt,
                                 std::function<void(const AdminAuthorizer::Answer &)> answer) {
    assertMainThread();
    // The lock may be destroyed while the dialog is open. The worker therefore never touches
    // `this`: it holds its own share of the authorizer and only carries the guarded pointer, which
    // is tested later on the main thread.
    QPointer<AdminLock> guard(this);
    std::shared_ptr<AdminAuthorizer> authorizer = authorizer_;
    // The dialog blocks until the person answers, so it waits on a thread of its own; only the
    // answer comes back to the main thread.
    std::thread([authorizer, prompt, guard, answer = std::move(answer)]() mutable {
        const AdminAuthorizer::Answer reply =
            authorizer ? authorizer->ask(prompt) : AdminAuthorizer::Answer{};
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // The application object is the context, so the queued call runs on its thread. If the
        // lock has gone by then, the answer is dropped.
        QMetaObject::invokeMethod(
            app,
            [guard, reply, answer = std::move(answer)]() {
                if (guard && answer)
                    answer(reply);
            },
            Qt::QueuedConnection);
    }).detach();
}

void AdminLock::confirmMacAdministrator(std::function<void()> then,
                                        std::function<void(const QString &)> couldNotAsk) {
    // Neither opens the lock nor stores anything itself; that is left to `then`.
    Log::shared().info("admin", QStringLiteral("set admin password: asking for an administrator first"));
    askAdministrator(setPasswordPrompt, [then = std::move(then), couldNotAsk = std::move(couldNotAsk)](
                                            const AdminAuthorizer::Answer &reply) {
        if (!reply.confirmed) {
            Log::shared().info("admin", QStringLiteral("set admin password: administrator check cancelled or "
                                                       "failed — no password set"));
            if (reply.couldNotAsk && couldNotAsk)
                couldNotAsk(*reply.couldNotAsk);
            return;
        }
        Log::shared().info("admin", QStringLiteral("set admin password: administrator check passed"));
        if (then)
            then();
    });
}

void AdminLock::logSettingChange(const QString &message, std::source_location loc) {
    // The category is chosen anew for each line, and asking for it creates the shared lock if none
    // is installed yet.
    Log::shared().info(shared().hasPassword() ? QStringLiteral("admin") : QStringLiteral("settings"), message,
                       loc);
}

void AdminLock::windowWillClose(const QString &identifier, bool isPanel, bool isSheet) {
    // Compares only the beginning, so "main" and "main-fallback" both pass, as would any other
    // identifier that starts with "main".
    if (!identifier.startsWith(QStringLiteral("main")) || isPanel || isSheet)
        return;
    lock(QStringLiteral("window closed"));
}

void AdminLock::checkIdle() {
    assertMainThread();
    // Exactly 300,000 ms of idling still counts as active. With a check each 15 seconds, the lock
    // closes at the first tick past the limit, so up to about 15 seconds after the five minutes.
    if (lastActivity_.msecsTo(clock_->now()) > idleLimitMilliseconds)
        lock(QStringLiteral("5 minutes idle"));
}
