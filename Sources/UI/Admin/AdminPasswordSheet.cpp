/*
 * Shows two password fields and stores their content in the lock once the rules accept both
 * entries. Each edit runs updateState, which asks AdminPasswordRules for a message and for
 * permission to save; save asks again before it hands the password over. The mode chooses the
 * wording and the lock call. The widget does not close itself: a stored password and the Cancel
 * button both end in the done callback, which is not told which of the two happened.
 */
#include "UI/Admin/AdminPasswordSheet.h"

#include "Admin/AdminLock.h"
#include "Admin/AdminPasswordRules.h"
#include "UI/Admin/AdminStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AdminPasswordSheet::AdminPasswordSheet(Mode mode, std::function<void()> done, QWidget *parent)
    : AdminPasswordSheet(mode, std::move(done), AdminLock::shared(), parent) {}

// With an empty done, Cancel has no effect and a successful save only clears the fields. The lock
// is kept by reference and must outlive the sheet.
AdminPasswordSheet::AdminPasswordSheet(Mode mode, std::function<void()> done, AdminLock &lock,
                                       QWidget *parent)
    : QWidget(parent), mode_(mode), done_(std::move(done)), lock_(lock) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    layout->addWidget(AdminStyle::headline(title(mode), AdminStyle::Symbol::lock, this));
    auto *text = AdminStyle::secondaryText(explanation(mode), this);
    text->setFixedWidth(340);
    layout->addWidget(text);

    first_ = new QLineEdit(this);
    first_->setObjectName(QStringLiteral("firstField"));
    first_->setEchoMode(QLineEdit::Password);
    first_->setPlaceholderText(QStringLiteral("New password"));
    first_->setFixedWidth(280);
    layout->addWidget(first_);

    second_ = new QLineEdit(this);
    second_->setObjectName(QStringLiteral("secondField"));
    second_->setEchoMode(QLineEdit::Password);
    second_->setPlaceholderText(QStringLiteral("Again"));
    second_->setFixedWidth(280);
    layout->addWidget(second_);

    problemLabel_ = AdminStyle::problemText(this);
    layout->addWidget(problemLabel_);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton_->setAutoDefault(false);
    saveButton_ = new QPushButton(QStringLiteral("Save"), this);
    saveButton_->setDefault(true);
    row->addWidget(cancelButton_);
    row->addWidget(saveButton_);
    layout->addLayout(row);

    connect(first_, &QLineEdit::textChanged, this, &AdminPasswordSheet::updateState);
    connect(second_, &QLineEdit::textChanged, this, &AdminPasswordSheet::updateState);
    // Return in the second field calls save even while the Save button is disabled, so save has to
    // check the rules itself.
    connect(second_, &QLineEdit::returnPressed, this, &AdminPasswordSheet::save);
    connect(saveButton_, &QPushButton::clicked, this, &AdminPasswordSheet::save);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (done_)
            done_();
    });
    // Sets message and button for the empty fields, as no textChanged has fired yet.
    updateState();
}

QString AdminPasswordSheet::title(Mode mode) {
    switch (mode) {
    case Mode::set:
        return QStringLiteral("Set an Admin Password");
    case Mode::change:
        return QStringLiteral("Change the Admin Password");
    case Mode::reset:
        return QStringLiteral("Set a New Admin Password");
    }
    // Reached only by a value outside the enumeration. With no default case above, compilers can
    // warn when a new mode lacks a title.
    return {};
}

QString AdminPasswordSheet::explanation(Mode mode) {
    if (mode == Mode::set)
        return QStringLiteral(
            "Once set, Kestrune starts locked: operators can watch the backups and click Backup Now, "
            "but changing folders, rules or the schedule needs this password. There is no way to "
            "read it back — if it is forgotten, an administrator can set a new one.");
    return QStringLiteral("Operators will need the new password to change the setup.");
}

std::optional<QString> AdminPasswordSheet::problem() const {
    return AdminPasswordRules::problem(first_->text(), second_->text());
}

// Message and button come from separate rule calls; neither is derived from the other. Without a
// message the label is hidden, so it leaves no empty line in the layout.
void AdminPasswordSheet::updateState() {
    const auto text = problem();
    problemLabel_->setText(text.value_or(QString()));
    problemLabel_->setVisible(text.has_value());
    saveButton_->setEnabled(AdminPasswordRules::canSave(first_->text(), second_->text()));
}

void AdminPasswordSheet::save() {
    const QString password = first_->text();
    if (!AdminPasswordRules::canSave(password, second_->text()))
        return;
    // Reset has its own lock call; set and change both go through setPassword. A false result
    // leaves the fields as they are and does not run done_, so the user can try again.
    const bool saved = mode_ == Mode::reset ? lock_.resetPassword(password) : lock_.setPassword(password);
    if (!saved)
        return;
    // The password is not kept around in the fields once it is stored.
    first_->clear();
    second_->clear();
    // Runs last, since the host may start closing the sheet here; no member is used afterwards.
    if (done_)
        done_();
}
