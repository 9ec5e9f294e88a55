#pragma once

#include "Admin/FactoryReset.h"

#include <QGroupBox>

#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;

// The block of the advanced settings that offers the factory reset: it asks first, refuses while a
// backup or send runs, and relaunches when the reset is scheduled. Problems are shown in an alert
// whose button relaunches only when the settings will really be cleared.
class FactoryResetSection : public QGroupBox {
    Q_OBJECT
public:
    struct Environment {
        FactoryResetServices services;
        // A backup runs or is being prepared, or a Remote Station sends.
        std::function<bool()> isBusy;
        // Quits and starts the application again.
        std::function<void()> relaunch;
    };

    static inline const QString idleText = QStringLiteral(
        "Clears every setting so Kestrune starts like on a new computer. Your backups and files stay.");
    static inline const QString busyText = QStringLiteral("Not while a backup or send is running.");
    static inline const QString confirmationText = QStringLiteral(
        "Removes: every setting (destination, sources, this computer's role), open at login, the daily "
        "schedule, "
        "the "
        "admin password and the backup history.\n\nKeeps: your backups and all files, the logs and the SSH "
        "key.\n\nKestrune relaunches and starts like on a new computer.");

    explicit FactoryResetSection(Environment environment, QWidget *parent = nullptr);

    bool isBusy() const;
    // The button's action: asks to confirm.
    void confirmAndReset();
    // Runs the reset once confirmed (nothing when a run started meanwhile).
    void performConfirmedReset();
    // Re-reads the busy state (call when a run or send starts or ends).
    void updateState();

    const QStringList &problems() const { return problems_; }
    bool showingProblems() const { return problemsBox_ != nullptr; }
    bool relaunchAfterProblems() const { return relaunchAfterProblems_; }
    QLabel *textLabel() const { return text_; }
    QPushButton *resetButton() const { return button_; }
    QMessageBox *confirmationBox() const { return confirmBox_; }
    QMessageBox *problemsBox() const { return problemsBox_; }

private:
    void showProblems();

    Environment environment_;
    QStringList problems_;
    bool relaunchAfterProblems_ = false;
    QLabel *text_;
    QPushButton *button_;
    QMessageBox *confirmBox_ = nullptr;
    QMessageBox *problemsBox_ = nullptr;
};
