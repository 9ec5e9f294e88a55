#pragma once

#include "Admin/AdminPasswordStore.h"
#include "Platform/AdminAuthorizer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <source_location>

class AdminAuthorizer;
class Clock;
struct Platform;

// Decides whether the setup may be changed right now. Without an admin password everything is
// open; with one the application starts locked until the password is typed, and an open lock
// closes again after five minutes without input, when the full window closes, or on request.
// Lives on the main thread; views read its properties and redraw on their signals.
class AdminLock : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPassword READ hasPassword NOTIFY hasPasswordChanged)
    Q_PROPERTY(bool isUnlocked READ isUnlocked NOTIFY isUnlockedChanged)
    Q_PROPERTY(bool showingUnlock READ showingUnlock WRITE setShowingUnlock NOTIFY showingUnlockChanged)
public:
    static constexpr std::chrono::milliseconds idleCheckInterval{15'000};
    static constexpr qint64 idleLimitMilliseconds = 300'000;
    static inline const QString setPasswordPrompt =
        QStringLiteral("Kestrune needs an administrator to set an admin password.");

    // The process-wide lock. The application installs it at start-up over its platform's keyring,
    // authorizer and clock; when nobody did, the first use makes one over the desktop keyring and
    // polkit. Tests install their own (with an in-memory store) before using code that logs
    // settings changes.
    static AdminLock &shared();
    // Replaces the process-wide lock; call on the main thread before any view holds the old one.
    static void installShared(std::unique_ptr<AdminLock> lock);
    // A lock over the platform's keyring, administrator confirmation and clock, for installShared.
    static std::unique_ptr<AdminLock> make(const Platform &platform);

    // Reads the store once: a stored record, or a store that cannot answer, starts locked.
    AdminLock(std::shared_ptr<AdminPasswordStore> store, std::shared_ptr<AdminAuthorizer> authorizer,
              std::shared_ptr<Clock> clock, QObject *parent = nullptr);
    ~AdminLock() override;

    bool hasPassword() const { return hasPassword_; }
    bool isUnlocked() const { return isUnlocked_; }
    // The setup may not be changed now.
    bool isLocked() const { return hasPassword_ && !isUnlocked_; }
    bool showingUnlock() const { return showingUnlock_; }
    void setShowingUnlock(bool showing);

    // Runs once after the next successful unlock, then is forgotten.
    void setAfterUnlock(std::function<void()> action);
    void clearAfterUnlock();
    bool hasAfterUnlock() const { return bool(afterUnlock_); }

    // A click, key press or scroll in one of our windows.
    void noteActivity();
    QDateTime lastActivity() const { return lastActivity_; }

    // Closes an open lock; does nothing (and logs nothing) otherwise.
    void lock(const QString &reason);
    // True when the lock opened, or when no password is stored any more.
    bool unlock(const QString &password);
    // Stores a new password (first one or a change); only while nothing is locked.
    bool setPassword(const QString &password);
    // Replaces a forgotten password once an administrator confirmed; the lock opens either way.
    bool resetPassword(const QString &password);
    // Removes the password; only while nothing is locked.
    void removePassword();

    // Asks an administrator on a worker thread and hands the answer to `answer` on the main thread.
    void askAdministrator(const QString &prompt, std::function<void(bool confirmed)> answer);
    void askAdministrator(const QString &prompt, std::function<void(const AdminAuthorizer::Answer &)> answer);
    // Asks an administrator before a password is set and runs `then` on the main thread if one
    // confirmed; a refusal by the person is only logged, and a check that could not run at all
    // hands its reason to `couldNotAsk`.
    void confirmMacAdministrator(std::function<void()> then,
                                 std::function<void(const QString &why)> couldNotAsk = {});

    // Sends the settings' change lines through logSettingChange.
    static void routeSettingChanges();
    // Logs one applied settings change: category "admin" while a password exists, else "settings".
    static void logSettingChange(const QString &message,
                                 std::source_location loc = std::source_location::current());

    // A window is about to close: the full window ("main", "main-fallback") closes the lock;
    // panels, sheets and other windows do not.
    void windowWillClose(const QString &identifier, bool isPanel, bool isSheet);

    // The 15-second idle check.
    void checkIdle();
    bool idleTimerActive() const { return idleTimer_.isActive(); }
    const QTimer &idleTimer() const { return idleTimer_; }

signals:
    void hasPasswordChanged(bool hasPassword);
    void isUnlockedChanged(bool isUnlocked);
    void showingUnlockChanged(bool showingUnlock);
    // Any of the three above.
    void stateChanged();

private:
    void setHasPassword(bool value);
    void setUnlocked(bool value);
    void startIdleTimer();
    void stopIdleTimer();

    std::shared_ptr<AdminPasswordStore> store_;
    std::shared_ptr<AdminAuthorizer> authorizer_;
    std::shared_ptr<Clock> clock_;
    bool hasPassword_ = false;
    bool isUnlocked_ = false;
    bool showingUnlock_ = false;
    std::function<void()> afterUnlock_;
    QDateTime lastActivity_;
    QTimer idleTimer_;
};
