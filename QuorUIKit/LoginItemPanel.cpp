/*
 * Shows whether the application is registered to start at login and lets the user register or
 * unregister it. A button hands its operation to perform(), which runs it, keeps the outcome as
 * text and calls refreshStatus(). That reads the status from the login item into `status_`, and
 * refresh() then paints the widgets from it and the kept texts. The same reading also happens on a
 * timer while the panel is shown, when it appears, and when the application becomes active, so
 * changes made elsewhere turn up without a click.
 */
#include "QuorUIKit/LoginItemPanel.h"

#include "Platform/FreedesktopFileRevealer.h"
#include "Platform/LoginItem.h"
#include "Platform/QtProcessRunner.h"
#include "Platform/XdgAutostartLoginItem.h"
#include "QuorUIKit/KitSymbols.h"
#include "QuorUIKit/LoginItems.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Two points smaller than the base but not under 6: 11 gives 9, and 7 gives 6. A base sized in
// pixels reports -1 and also ends at 6.
QFont captionFont(const QFont &base) {
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() - 2));
    return font;
}

// Plain text is forced because error messages and file paths pass through here; anything in them
// that looks like markup is shown as it stands.
QLabel *wrapping(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionFont(label->font()));
    return label;
}

// A note with a symbol before it, in orange.
QWidget *note(const QString &symbol, QLabel *text, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    KitSymbols::setLabelSymbol(icon, symbol, 12);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // The label arrives with another parent and moves into the row, so hiding the returned row
    // hides symbol and text together. The palette is read after the move and differs from the
    // label's own in the text colour alone.
    text->setParent(row);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));
    text->setPalette(palette);
    layout->addWidget(text, 1);
    return row;
}

} // namespace

// A null `item` is replaced by the XDG autostart one, so the code below can use `item_` without
// checking. `onLog` may be empty and is checked before each call. The closing refreshStatus()
// needs the widgets in place and fills the labels that are created empty here.
LoginItemPanel::LoginItemPanel(std::shared_ptr<LoginItem> item, OnLog onLog, QWidget *parent)
    : QWidget(parent), item_(item ? std::move(item) : std::make_shared<XdgAutostartLoginItem>()),
      onLog_(std::move(onLog)) {
    setMinimumWidth(460);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *title = new QLabel(tr("Launch at Login"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    auto *service = new QLabel(tr("SMAppService.mainApp"), this);
    service->setFont(captionFont(service->font()));
    service->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(service);
    stack->addLayout(header);

    auto *box = new QGroupBox(this);
    auto *boxLayout = new QVBoxLayout(box);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(tr("Status"), box));
    statusRow->addStretch(1);
    dot_ = new QLabel(box);
    dot_->setObjectName(QStringLiteral("statusDot"));
    // The style sheet in refresh() rounds the corners by 4 pixels, just under half of this side of
    // 9, which makes the square look like a dot. The two numbers have to change together.
    dot_->setFixedSize(9, 9);
    statusRow->addWidget(dot_);
    statusRow->addSpacing(6);
    statusName_ = new QLabel(box);
    statusName_->setObjectName(QStringLiteral("statusName"));
    statusName_->setTextFormat(Qt::PlainText);
    statusName_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    statusName_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(statusName_);
    boxLayout->addLayout(statusRow);
    explanation_ = wrapping(QString(), box);
    explanation_->setObjectName(QStringLiteral("explanation"));
    explanation_->setForegroundRole(QPalette::PlaceholderText);
    explanation_->setContentsMargins(0, 4, 0, 0);
    boxLayout->addWidget(explanation_);
    stack->addWidget(box);

    auto *buttons = new QHBoxLayout;
    register_ = new QPushButton(tr("Register"), this);
    // The verb goes into the texts that perform() builds, and the operation is passed as a
    // function so that both buttons share the handling of its result.
    connect(register_, &QPushButton::clicked, this, [this] {
        perform(QStringLiteral("register"), [this] { return LoginItems::registerItem(*item_); });
    });
    buttons->addWidget(register_);
    unregister_ = new QPushButton(tr("Unregister"), this);
    connect(unregister_, &QPushButton::clicked, this, [this] {
        perform(QStringLiteral("unregister"), [this] { return LoginItems::unregisterItem(*item_); });
    });
    buttons->addWidget(unregister_);
    buttons->addStretch(1);
    auto *refreshButton = new QPushButton(tr("Refresh"), this);
    connect(refreshButton, &QPushButton::clicked, this, &LoginItemPanel::refreshStatus);
    buttons->addWidget(refreshButton);
    stack->addLayout(buttons);

    auto *settings = new QPushButton(tr("Open Login Items in System Settings\u2026"), this);
    connect(settings, &QPushButton::clicked, this, &LoginItemPanel::openSystemSettings);
    stack->addWidget(settings, 0, Qt::AlignLeft);

    lastActionLabel_ = wrapping(QString(), this);
    lastActionLabel_->setObjectName(QStringLiteral("lastAction"));
    lastActionLabel_->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(lastActionLabel_);
    errorText_ = wrapping(QString(), this);
    errorText_->setObjectName(QStringLiteral("lastError"));
    // Both pointers are kept: refresh() writes the message into the label but hides or shows the
    // row, so the symbol does not stay behind alone.
    errorRow_ = note(QStringLiteral("exclamationmark.triangle.fill"), errorText_, this);
    stack->addWidget(errorRow_);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    stack->addWidget(divider);

    auto *running = new QVBoxLayout;
    running->setSpacing(4);
    auto *runningTitle = new QLabel(tr("Running from"), this);
    QFont boldCaption = captionFont(runningTitle->font());
    boldCaption.setBold(true);
    runningTitle->setFont(boldCaption);
    running->addWidget(runningTitle);
    auto *path = wrapping(LoginItems::bundlePath(), this);
    path->setObjectName(QStringLiteral("bundlePath"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The fixed-width font brings its own size, so it is given the caption size worked out from
    // the panel's font.
    mono.setPointSizeF(captionFont(font()).pointSizeF());
    path->setFont(mono);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    running->addWidget(path);
    notInApplications_ = note(
        QStringLiteral("info.circle"),
        wrapping(QStringLiteral("Not in /Applications \u2014 registration is unreliable from here. Copy a "
                                "signed build to /Applications and test there."),
                 this),
        this);
    notInApplications_->setObjectName(QStringLiteral("notInApplications"));
    // Decided once, at construction, like the path above it; refresh() leaves both alone.
    notInApplications_->setVisible(!LoginItems::isInApplicationsFolder());
    running->addWidget(notInApplications_);
    stack->addLayout(running);

    // The timer is only set up here. showEvent() starts it and hideEvent() stops it, so a hidden
    // panel does not poll.
    poll_.setInterval(pollIntervalMs);
    connect(&poll_, &QTimer::timeout, this, &LoginItemPanel::refreshStatus);
    // Catches the user coming back from another program without waiting for the next poll. Naming
    // the panel as context ends the connection when the panel is destroyed.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refreshStatus();
    });
    refreshStatus();
}

// Runs the operation at once and leaves exactly one of `lastAction_` and `lastError_` set, so an
// old error does not stand beside a newer success. A failing "register" shows "register() failed:
// " and the localized description, while the log callback receives the full description.
void LoginItemPanel::perform(const QString &verb, const std::function<OperationResult()> &operation) {
    const OperationResult result = operation();
    if (result.ok) {
        lastError_.reset();
        lastAction_ = verb + QStringLiteral("() returned without throwing.");
        if (onLog_)
            onLog_(QStringLiteral("Login item ") + verb + QStringLiteral(" succeeded."));
    } else {
        lastError_ = verb + QStringLiteral("() failed: ") + LoginItems::localizedDescription(result);
        lastAction_.reset();
        if (onLog_)
            onLog_(QStringLiteral("Login item ") + verb + QStringLiteral(" failed: ") +
                   LoginItems::fullDescription(result));
    }
    // The status is read again after a failure too, rather than inferred from the result; this
    // call also brings the new text onto the panel.
    refreshStatus();
}

// Leaves the last action and error untouched, so a message stays through the polls until the next
// register or unregister.
void LoginItemPanel::refreshStatus() {
    status_ = LoginItems::status(*item_);
    refresh();
}

// The settings are reached as a folder shown by the revealer. The default revealer is made on
// first use, so one set earlier is kept, and setting a null one brings the default back.
void LoginItemPanel::openSystemSettings() {
    if (!revealer_)
        revealer_ = std::make_shared<FreedesktopFileRevealer>(std::make_shared<QtProcessRunner>());
    // Held for the call, should its owner swap it meanwhile.
    const std::shared_ptr<FileRevealer> revealer = revealer_;
    revealer->showFolder(LoginItems::settingsFolder());
}

void LoginItemPanel::setRevealer(std::shared_ptr<FileRevealer> revealer) {
    revealer_ = std::move(revealer);
}

// Reads the status right away, because the first timeout comes a full interval after start().
void LoginItemPanel::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshStatus();
    poll_.start();
}

void LoginItemPanel::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    poll_.stop();
}

void LoginItemPanel::refresh() {
    // The panel's placeholder colour is passed along with the status colour, so it is taken afresh
    // from the palette at each refresh.
    const QColor dot =
        LoginItems::color(LoginItems::dotColor(status_), palette().color(QPalette::PlaceholderText));
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(dot.name()));
    dot_->setProperty("dotColor", dot);
    statusName_->setText(LoginItems::statusName(status_));
    const std::optional<QString> explanation = LoginItems::statusExplanation(status_);
    explanation_->setText(explanation.value_or(QString()));
    // A status without an explanation hides the label, since an empty one would still take up room
    // in the layout. The action and error texts below are treated the same way.
    explanation_->setVisible(explanation.has_value());
    register_->setEnabled(LoginItems::registerEnabled(status_));
    unregister_->setEnabled(LoginItems::unregisterEnabled(status_));
    lastActionLabel_->setText(lastAction_.value_or(QString()));
    lastActionLabel_->setVisible(lastAction_.has_value());
    errorText_->setText(lastError_.value_or(QString()));
    errorRow_->setVisible(lastError_.has_value());
}
