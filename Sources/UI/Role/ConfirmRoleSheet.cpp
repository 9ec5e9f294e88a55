/*
 * Builds a window-modal question whose two ways out each run a callback and then close the dialog.
 * The apply button runs its callback and accepts; everything else goes through reject(), which
 * runs the cancel callback. Since accept() does not pass through reject(), one answer runs one
 * callback. The caller hears finished() after the callback has returned.
 */
#include "UI/Role/ConfirmRoleSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

ConfirmRoleSheet::ConfirmRoleSheet(StationRole from, StationRole to, const QString &text,
                                   std::function<void()> cancel, std::function<void()> apply, QWidget *parent)
    : QDialog(parent), from_(from), to_(to), cancel_(std::move(cancel)), apply_(std::move(apply)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Make this computer a ") + StationRoles::displayName(to) +
                   QLatin1Char('?'));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 20, 20, 20);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    titleRow->addWidget(icon);
    // Takes its words from the window title, which must therefore be set first.
    title_ = new QLabel(windowTitle(), this);
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    titleRow->addWidget(title_, 1);
    layout->addLayout(titleRow);

    text_ = new QLabel(text, this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // The fixed width gives the wrapped text a definite height, from which the sheet gets its
    // size.
    text_->setFixedWidth(360);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(text_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    // With this off on both buttons the dialog has no default button, so Enter does not change the
    // role.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &ConfirmRoleSheet::reject);
    buttons->addWidget(cancelButton_);
    applyButton_ = new QPushButton(QStringLiteral("Change to ") + StationRoles::displayName(to), this);
    applyButton_->setAutoDefault(false);
    // Destructive: the application relaunches in the other role.
    QPalette destructive = applyButton_->palette();
    destructive.setColor(QPalette::ButtonText, QColor(Qt::red));
    applyButton_->setPalette(destructive);
    connect(applyButton_, &QPushButton::clicked, this, [this] {
        // An empty std::function would throw when called, so a missing callback is skipped and the
        // sheet still closes.
        if (apply_)
            apply_();
        accept();
    });
    buttons->addWidget(applyButton_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString ConfirmRoleSheet::titleText() const {
    return title_->text();
}

QString ConfirmRoleSheet::text() const {
    return text_->text();
}

// Overridden because Escape and closing the window also end here, not just the Cancel button.
void ConfirmRoleSheet::reject() {
    if (cancel_)
        cancel_();
    QDialog::reject();
}
