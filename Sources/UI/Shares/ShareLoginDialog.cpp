/*
 * Builds the login form from one question and turns the fields into an answer. The question
 * decides which rows appear, what they are filled with, which refusal text is shown and whether
 * the keyring choice is offered. Every field is created in any case, so answer() can read them all
 * without asking which were shown. The buttons only accept or reject; what was typed is not
 * checked here.
 */
#include "UI/Shares/ShareLoginDialog.h"

#include "Monitor/ShareMounter.h"
#include "UI/Common/PlainText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// canRemember is copied from the question because answer() needs it after the constructor has
// returned.
ShareLoginDialog::ShareLoginDialog(const MountLoginQuestion &question, QWidget *parent)
    : QDialog(parent), canRemember_(question.canRemember) {
    setObjectName(QStringLiteral("shareLogin"));
    setWindowTitle(QStringLiteral("Connect to Share"));
    auto *column = new QVBoxLayout(this);

    // A share's name can be long, and its address has no blank to wrap at: shortened in the middle,
    // whole in the tooltip, so the dialog stays narrower than the screen.
    const QString share = ShareMounter::shareLabelWithPort(question.shareURL);
    constexpr qsizetype kShownShareLength = 80;
    // The cut keeps the limit exactly: a label of 100 characters becomes its first 40, the
    // ellipsis and its last 39, 80 in all. One of 80 is shown whole and gets no tooltip.
    const QString shown = share.size() <= kShownShareLength
                              ? share
                              : share.left(kShownShareLength / 2) + QStringLiteral("…") +
                                    share.right(kShownShareLength / 2 - 1);
    title_ = new QLabel(QStringLiteral("Enter your name and password for the share “%1”.").arg(shown), this);
    title_->setObjectName(QStringLiteral("title"));
    if (shown != share)
        PlainText::setToolTip(title_, share);
    // Share and host names come from outside: shown as they are, never as markup.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    column->addWidget(title_);

    refused_ =
        new QLabel(QStringLiteral("The server didn’t accept that name and password. Try again."), this);
    refused_->setObjectName(QStringLiteral("refused"));
    refused_->setTextFormat(Qt::PlainText);
    refused_->setWordWrap(true);
    refused_->setVisible(question.refused);
    // A login just typed and refused takes precedence: with both flags set the first text stays,
    // since the person needs to hear about the latest try.
    if (question.storedRefused && !question.refused) {
        refused_->setText(QStringLiteral("The share no longer accepts the login kept in your keyring. "
                                         "Enter the current password."));
        refused_->setVisible(true);
    }
    column->addWidget(refused_);

    auto *form = new QFormLayout;
    user_ = new QLineEdit(question.defaultUser, this);
    user_->setObjectName(QStringLiteral("user"));
    domain_ = new QLineEdit(question.defaultDomain, this);
    domain_->setObjectName(QStringLiteral("domain"));
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    // A field that is not asked for is left out of the form but is still a child of the dialog, so
    // it has to be hidden or it would be drawn outside the layout. It keeps its default text,
    // which answer() then returns.
    if (question.needsUser)
        form->addRow(QStringLiteral("Name:"), user_);
    else
        user_->hide();
    if (question.needsDomain)
        form->addRow(QStringLiteral("Domain:"), domain_);
    else
        domain_->hide();
    if (question.needsPassword)
        form->addRow(QStringLiteral("Password:"), password_);
    else
        password_->hide();
    column->addLayout(form);

    remember_ = new QCheckBox(QStringLiteral("Remember this password in my keyring"), this);
    remember_->setObjectName(QStringLiteral("remember"));
    // Remembering is preselected wherever it is possible; the person has to untick it to decline.
    remember_->setChecked(question.canRemember);
    remember_->setVisible(question.canRemember);
    column->addWidget(remember_);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect_ = buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connect_->setObjectName(QStringLiteral("connect"));
    connect_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    // The cursor starts at the first thing left to type: the name if it is asked for and has no
    // default, otherwise the password.
    if (question.needsUser && question.defaultUser.isEmpty())
        user_->setFocus();
    else if (question.needsPassword)
        password_->setFocus();
}

// Hidden fields are included: a user or domain that was not asked for comes back as the question's
// default, a password as empty text.
MountLoginAnswer ShareLoginDialog::answer() const {
    MountLoginAnswer answer;
    answer.user = user_->text();
    answer.domain = domain_->text();
    answer.password = password_->text();
    // Read after the dialog has closed, when none of its fields shows any more.
    answer.remember = canRemember_ && remember_->isChecked();
    return answer;
}
