#pragma once

#include "Platform/ScheduledJobs.h"

#include <QString>

#include <chrono>
#include <memory>

class ProcessRunner;

// Daily jobs as systemd user units: "<label>.timer" starts "<label>.service" every day at the job's
// local time, and the service runs the job's program with its arguments (quoted by systemd's rules)
// as a transient unit of its own (systemd-run), so that a program that stays running, such as the
// application itself started by its daily job, never keeps the service busy and the next day's start
// from happening. The units live in ~/.config/systemd/user (XDG_CONFIG_HOME); systemctl --user
// loads, starts and unloads them, each call with a time limit.
class SystemdScheduledJobs : public ScheduledJobs {
public:
    static constexpr std::chrono::seconds systemctlTimeLimit{15};
    static inline const QString defaultSystemctl = QStringLiteral("/usr/bin/systemctl");
    static inline const QString systemdRun = QStringLiteral("/usr/bin/systemd-run");
    // What the service runs before the job's own program and arguments.
    static QStringList launcherWords();

    // An empty folder means the user's unit folder.
    explicit SystemdScheduledJobs(std::shared_ptr<ProcessRunner> runner, QString unitFolder = {},
                                  QString systemctl = defaultSystemctl);

    OperationResult install(const ScheduledJob &job) override;
    std::optional<ScheduledJob> installed(const QString &label) const override;
    bool isLoaded(const QString &label) const override;
    OperationResult remove(const QString &label) override;

    QString unitFolder() const { return unitFolder_; }
    QString servicePath(const QString &label) const;
    QString timerPath(const QString &label) const;

    // $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
    static QString userUnitFolder();
    // Letters, digits, ".", "_" and "-", at most 200 characters, not starting with "." or "-".
    static bool isValidLabel(const QString &label);
    static QString serviceText(const ScheduledJob &job);
    static QString timerText(const ScheduledJob &job);
    // The job the two unit texts describe; nothing when they are not ours or do not read.
    static std::optional<ScheduledJob> parse(const QString &label, const QString &serviceText,
                                             const QString &timerText);

private:
    // systemctl --user with the arguments; the failure text names the step.
    OperationResult systemctl(const QStringList &arguments) const;

    std::shared_ptr<ProcessRunner> runner_;
    QString unitFolder_;
    QString systemctl_;
};
