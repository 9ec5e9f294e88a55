/*
 * Puts a checkbox over an open-at-login entry and keeps it in step with what the platform reports.
 * A user's click runs setLoginEnabled, which changes the entry, records or clears the error text,
 * and then reads the status back. The reads go through refreshStatus, which stores the raw status
 * and calls refresh to redraw the checkbox, the approval row and the error line from status_ and
 * errorText_. So the checkbox position is a result of the last read and not a source of truth.
 */
#include "QuorUIKit/LoginItemToggle.h"

#include "Platform/FreedesktopFileRevealer.h"
#include "Platform/LoginItem.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "QuorUIKit/LoginItems.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

LoginItemToggle::LoginItemToggle(const QString &title, std::shared_ptr<LoginItem> item, OnLog onLog,
                                 QWidget *parent)
    : QWidget(parent), item_(item ? std::move(item) : std::make_shared<XdgAutostartLoginItem>()),
      onLog_(std::move(onLog)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    toggle_ = new QCheckBox(title, this);
    // The toggled signal fires on programmatic changes too, so refresh has to block it; otherwise
    // showing a status would register or unregister the entry.
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { setLoginEnabled(on); });
    stack->addWidget(toggle_);

    QFont caption = font();
    // A font sized in pixels reports a point size of -1, so the floor of 6 also covers that case.
    caption.setPointSizeF(std::max(6.0, caption.pointSizeF() - 2));
    approvalRow_ = new QWidget(this);
    approvalRow_->setObjectName(QStringLiteral("approvalRow"));
    auto *row = new QHBoxLayout(approvalRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *off = new QLabel(tr("Turned off in System Settings."), approvalRow_);
    off->setFont(caption);
    off->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(off);
    auto *open = new QPushButton(tr("Open\u2026"), approvalRow_);
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    open->setFont(caption);
    connect(open, &QPushButton::clicked, this, &LoginItemToggle::openSystemSettings);
    row->addWidget(open);
    row->addStretch(1);
    stack->addWidget(approvalRow_);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("errorText"));
    // Plain text keeps markup characters in a platform message from being interpreted.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setFont(caption);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    error_->setPalette(palette);
    stack->addWidget(error_);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshStatus();
    });
    refreshStatus();
}

void LoginItemToggle::setLoginEnabled(bool on) {
    const QString verb = on ? QStringLiteral("register") : QStringLiteral("unregister");
    const OperationResult result = on ? LoginItems::registerItem(*item_) : LoginItems::unregisterItem(*item_);
    if (result.ok) {
        errorText_.reset();
        if (onLog_)
            onLog_(on ? QStringLiteral("Login item registered.")
                      : QStringLiteral("Login item unregistered."));
    } else {
        // The label gets the message alone, while the log line below also carries the status code.
        errorText_ = LoginItems::localizedDescription(result);
        if (onLog_)
            onLog_(QStringLiteral("Login item ") + verb + QStringLiteral(" failed: ") +
                   LoginItems::fullDescription(result));
    }
    // Needed after a failure as well: the checkbox has already moved by then, and this puts it
    // back to the real status.
    refreshStatus();
}

void LoginItemToggle::refreshStatus() {
    status_ = LoginItems::status(*item_);
    refresh();
}

void LoginItemToggle::openSystemSettings() {
    // The default revealer is built on first use, so one given through setRevealer before that is
    // used instead.
    if (!revealer_)
        revealer_ = std::make_shared<FreedesktopFileRevealer>(std::make_shared<QtProcessRunner>());
    // Held for the call, should its owner swap it meanwhile.
    const std::shared_ptr<FileRevealer> revealer = revealer_;
    revealer->showFolder(LoginItems::settingsFolder());
}

void LoginItemToggle::setRevealer(std::shared_ptr<FileRevealer> revealer) {
    revealer_ = std::move(revealer);
}

void LoginItemToggle::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshStatus();
}

void LoginItemToggle::refresh() {
    {
        // The switch shows the status read back, so moving it here is no user action.
        const QSignalBlocker quiet(toggle_);
        // Requires approval counts as off here: raw status 2 clears the checkbox and shows the
        // approval row below.
        toggle_->setChecked(status_ == LoginItems::rawValue(LoginItem::Status::enabled));
    }
    approvalRow_->setVisible(status_ == LoginItems::rawValue(LoginItem::Status::requiresApproval));
    error_->setText(errorText_.value_or(QString()));
    error_->setVisible(errorText_.has_value());
}
