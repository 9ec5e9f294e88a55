/*
 * Puts the factory reset behind a busy check and a confirmation. Both message boxes open without
 * blocking, so their answers arrive in the finished handlers, and a set box pointer doubles as the
 * sign that a box is open. An outcome without problems goes straight to the relaunch callback;
 * otherwise the problems are shown first, with a relaunch offered only when the outcome reports
 * its marker as written.
 */
#include "UI/Admin/FactoryResetSection.h"

#include "QuorLog/Log.h"
#include "UI/Admin/AdminStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

FactoryResetSection::FactoryResetSection(Environment environment, QWidget *parent)
    : QGroupBox(QStringLiteral("Reset to Factory"), parent), environment_(std::move(environment)) {
    auto *row = new QHBoxLayout(this);
    text_ = AdminStyle::secondaryText(idleText, this);
    row->addWidget(text_, 0, Qt::AlignBaseline);
    row->addStretch(1);
    button_ = new QPushButton(QStringLiteral("Reset to Factory…"), this);
    button_->setAutoDefault(false);
    row->addWidget(button_, 0, Qt::AlignBaseline);
    connect(button_, &QPushButton::clicked, this, &FactoryResetSection::confirmAndReset);
    updateState();
}

bool FactoryResetSection::isBusy() const {
    // An unset callback counts as not busy.
    return environment_.isBusy && environment_.isBusy();
}

void FactoryResetSection::updateState() {
    const bool busy = isBusy();
    text_->setText(busy ? busyText : idleText);
    button_->setEnabled(!busy);
}

void FactoryResetSection::confirmAndReset() {
    if (confirmBox_)
        return;
    Log::shared().info("admin", QStringLiteral("reset to factory: asking to confirm"));
    confirmBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Reset to Factory"),
                                  QStringLiteral("Reset to Factory?"), QMessageBox::NoButton, this);
    confirmBox_->setInformativeText(confirmationText);
    QPushButton *cancel = confirmBox_->addButton(QMessageBox::Cancel);
    QPushButton *reset =
        confirmBox_->addButton(QStringLiteral("Reset to Factory"), QMessageBox::DestructiveRole);
    // Return cancels; the destructive choice needs a deliberate click.
    confirmBox_->setDefaultButton(cancel);
    confirmBox_->setEscapeButton(cancel);
    reset->setAutoDefault(false);
    // A sheet on the window when there is one on screen, else a dialog of its own.
    confirmBox_->setWindowModality(window()->isVisible() ? Qt::WindowModal : Qt::ApplicationModal);
    connect(confirmBox_, &QMessageBox::finished, this, [this, reset] {
        QMessageBox *box = confirmBox_;
        const bool confirmed = box->clickedButton() == reset;
        // Cleared before the reset runs, so that confirmationBox() no longer hands out a finished
        // box and the button can ask again. The box is still emitting this signal, hence
        // deleteLater() and not delete.
        confirmBox_ = nullptr;
        box->deleteLater();
        if (confirmed)
            performConfirmedReset();
        else
            Log::shared().info("admin", QStringLiteral("reset to factory: cancelled"));
    });
    confirmBox_->open();
}

void FactoryResetSection::performConfirmedReset() {
    // The box can stay open for any length of time, so work may have started since the button was
    // pressed. The second check drops the confirmed reset, and updateState() shows why.
    if (isBusy()) {
        updateState();
        return;
    }
    const FactoryResetOutcome outcome = performFactoryReset(environment_.services);
    if (outcome.problems.isEmpty()) {
        if (environment_.relaunch)
            environment_.relaunch();
        return;
    }
    problems_ = outcome.problems;
    relaunchAfterProblems_ = outcome.markerWritten;
    showProblems();
}

void FactoryResetSection::showProblems() {
    if (problemsBox_)
        problemsBox_->deleteLater();
    problemsBox_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Reset to Factory"),
                                   QStringLiteral("Reset to Factory"), QMessageBox::NoButton, this);
    problemsBox_->setInformativeText(problems_.join(QLatin1Char('\n')));
    problemsBox_->setWindowModality(Qt::WindowModal);
    // Stays null when no relaunch is offered. The handler tests that before comparing, because
    // clickedButton() can be null too and two nulls would count as a click on Relaunch.
    QPushButton *relaunch = nullptr;
    if (relaunchAfterProblems_) {
        relaunch = problemsBox_->addButton(QStringLiteral("Relaunch"), QMessageBox::AcceptRole);
        problemsBox_->setDefaultButton(relaunch);
    } else {
        QPushButton *ok = problemsBox_->addButton(QMessageBox::Ok);
        problemsBox_->setEscapeButton(ok);
    }
    connect(problemsBox_, &QMessageBox::finished, this, [this, relaunch] {
        QMessageBox *box = problemsBox_;
        const bool relaunching = relaunch && box->clickedButton() == relaunch;
        problemsBox_ = nullptr;
        box->deleteLater();
        if (relaunching && environment_.relaunch)
            environment_.relaunch();
    });
    problemsBox_->open();
}
