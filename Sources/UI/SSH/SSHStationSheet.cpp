/*
 * Leads a person through three steps in one dialog: picking a computer, logging in to it and
 * choosing a folder there. The model holds the step and what was entered; widgets pass clicks and
 * typing to it, and its change signal runs refresh, which sets pages, fields, buttons and size
 * from the model's state. The folder browser is built when the model offers a browser model and
 * has to be deleted before the model is told the sheet closed. That message goes out once, from
 * done() or else from the destructor. Scrolling to a message or to the host key question is put
 * off to the next turn of the event loop, when the new layout can be in place.
 */
#include "UI/SSH/SSHStationSheet.h"

#include "TrevantaKit/ServerDiscovery.h"
#include "UI/Common/ScreenFit.h"
#include "UI/Common/SheetBody.h"
#include "UI/Common/SheetPlace.h"
#include "UI/Common/Tints.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/RemoteFolderBrowser.h"
#include "UI/SSH/StationServerList.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Plain text, so a computer's name or a message containing "<b>" shows as it is and is not
// rendered.
QLabel *plainSheetLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

SSHStationSheet::SSHStationSheet(const QString &title, const FolderSlot &current,
                                 std::function<void(const FolderSlot &)> onChoose,
                                 TrevantaKit::ServerDiscovery &discovery,
                                 std::shared_ptr<UserDefaults> defaults,
                                 SSHStationSheetModel::LoginSteps steps, QWidget *parent)
    : QDialog(parent),
      model_(std::make_unique<SSHStationSheetModel>(title, current, std::move(onChoose), discovery,
                                                    std::move(defaults), std::move(steps))) {
    setObjectName(QStringLiteral("sshStationSheet"));
    setWindowTitle(model_->header());
    setWindowModality(Qt::WindowModal);
    ScreenFit::follow(this);
    SheetPlace::follow(this);

    const auto [sheetLayout, layout] = SheetBody::layOut(this);

    header_ = plainSheetLabel(model_->header(), this);
    Tints::setRelativeFont(header_, 1.0, true);
    layout->addWidget(header_);

    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    // refresh uses the step's number as the page index, so pages must join the stack in the order
    // of the Step values: pick, login, browse.
    buildPickPage();
    buildLoginPage();
    browsePage_ = new QWidget(stack_);
    browsePage_->setObjectName(QStringLiteral("browseStep"));
    // The layout installs itself on the page and stays empty until refresh puts a folder browser
    // in it.
    new QVBoxLayout(browsePage_);
    browsePage_->layout()->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(browsePage_);

    message_ = plainSheetLabel(QString(), this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setStyleSheet(QStringLiteral("color: #d9822b;"));
    layout->addWidget(message_);

    auto *buttons = new QHBoxLayout();
    busy_ = new QProgressBar(this);
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumSize(60, 12);
    buttons->addWidget(busy_);
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    next_ = new QPushButton(QStringLiteral("Next"), this);
    back_ = new QPushButton(QStringLiteral("Back"), this);
    connect_ = new QPushButton(QStringLiteral("Connect"), this);
    choose_ = new QPushButton(QStringLiteral("Choose"), this);
    for (QPushButton *button : {cancel_, next_, back_, connect_, choose_}) {
        // An auto-default button would take over Return when it gets the focus; refresh alone
        // decides which button is the default.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    sheetLayout->addLayout(buttons);

    // The buttons only tell the model. The sheet closes when dismissRequested comes back, through
    // reject() and so through done().
    connect(cancel_, &QPushButton::clicked, model_.get(), &SSHStationSheetModel::cancel);
    connect(next_, &QPushButton::clicked, model_.get(), &SSHStationSheetModel::next);
    connect(back_, &QPushButton::clicked, model_.get(), &SSHStationSheetModel::back);
    connect(connect_, &QPushButton::clicked, model_.get(), &SSHStationSheetModel::connect);
    connect(choose_, &QPushButton::clicked, model_.get(), &SSHStationSheetModel::choose);
    connect(model_.get(), &SSHStationSheetModel::changed, this, &SSHStationSheet::refresh);
    connect(model_.get(), &SSHStationSheetModel::dismissRequested, this, &QDialog::reject);
    // Needs every page, label and button made above, so it comes last.
    refresh();
}

// Covers a sheet destroyed without done(). The browser holds a reference to a model that model_
// provides, and child widgets would otherwise be deleted only after the members are gone. After
// done() browser_ is null and closedOnce_ is set, so neither step is repeated.
SSHStationSheet::~SSHStationSheet() {
    delete browser_;
    if (!closedOnce_)
        model_->closed();
}

void SSHStationSheet::buildPickPage() {
    auto *page = new QWidget(stack_);
    page->setObjectName(QStringLiteral("pickStep"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *intro = plainSheetLabel(QStringLiteral("Computers with an SSH server on. Nothing is mounted; the "
                                                 "first login adds this computer’s key to "
                                                 "the account’s ~/.ssh/authorized_keys there."),
                                  page);
    intro->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(intro);
    servers_ = new StationServerList(page);
    layout->addWidget(servers_, 1);
    emptyList_ = plainSheetLabel(QString(), page);
    emptyList_->setAlignment(Qt::AlignCenter);
    // The command in it is for the other computer: it can be copied.
    emptyList_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emptyList_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(emptyList_);
    stack_->addWidget(page);

    // The list reports to the model and changes nothing here itself; the highlighted server comes
    // back through refreshServers.
    connect(servers_, &StationServerList::selectionPicked, model_.get(), &SSHStationSheetModel::setSelection);
    connect(servers_, &StationServerList::serverActivated, model_.get(), &SSHStationSheetModel::activate);
}

void SSHStationSheet::buildLoginPage() {
    auto *page = new QWidget(stack_);
    page->setObjectName(QStringLiteral("loginStep"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    loginTitle_ = plainSheetLabel(QString(), page);
    Tints::setRelativeFont(loginTitle_, 1.25, true);
    layout->addWidget(loginTitle_);
    loginExplanation_ = plainSheetLabel(QStringLiteral("The account on THAT computer whose folders you want "
                                                       "to back up. The first time, Kestrune uses the "
                                                       "password once to add the backup computer’s key, then "
                                                       "checks the key works. The password is never "
                                                       "saved; later logins use the key."),
                                        page);
    layout->addWidget(loginExplanation_);
    // Captions and fields share one widget, so refresh can hide them together while a host key
    // question waits.
    loginFields_ = new QWidget(page);
    loginFields_->setObjectName(QStringLiteral("loginFields"));
    auto *grid = new QGridLayout(loginFields_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    grid->addWidget(plainSheetLabel(QStringLiteral("User name"), page), 0, 0);
    userField_ = new QLineEdit(page);
    userField_->setObjectName(QStringLiteral("user"));
    userField_->setFixedWidth(260);
    grid->addWidget(userField_, 0, 1, Qt::AlignLeft);
    grid->addWidget(plainSheetLabel(QStringLiteral("Password"), page), 1, 0);
    passwordField_ = new QLineEdit(page);
    passwordField_->setObjectName(QStringLiteral("password"));
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setPlaceholderText(QStringLiteral("only needed the first time"));
    passwordField_->setFixedWidth(260);
    grid->addWidget(passwordField_, 1, 1, Qt::AlignLeft);
    // The empty third column takes the spare width and keeps captions and fields together at the
    // left.
    grid->setColumnStretch(2, 1);
    layout->addWidget(loginFields_);

    // A station met for the first time shows its host key before the password goes to it.
    hostKeyBox_ = new HostKeyBox(HostKeyQuestion::KeyOwner::station, page);
    layout->addWidget(hostKeyBox_);
    layout->addStretch();
    stack_->addWidget(page);

    // textEdited fires for typing but not for setText, so refresh can write the model's values
    // back without starting a loop.
    connect(userField_, &QLineEdit::textEdited, model_.get(), &SSHStationSheetModel::setUser);
    connect(passwordField_, &QLineEdit::textEdited, model_.get(), &SSHStationSheetModel::setPassword);
    // Return asks the model first, so it does nothing while a login is not possible.
    connect(passwordField_, &QLineEdit::returnPressed, this, [this] {
        if (model_->canConnect())
            model_->connect();
    });
    connect(hostKeyBox_, &HostKeyBox::answered, model_.get(), &SSHStationSheetModel::answerHostKey);
}

QTreeWidget *SSHStationSheet::serverList() const {
    return servers_;
}

// Runs on each refresh, so the list follows both discovery and the model's selection. The text for
// an empty list also decides its own visibility: an empty string hides the label.
void SSHStationSheet::refreshServers() {
    servers_->showServers(model_->discovery().servers(), model_->selection(),
                          {QStringLiteral("desktopcomputer"), style()->standardIcon(QStyle::SP_ComputerIcon),
                           palette().color(QPalette::Disabled, QPalette::Text)});
    const QString empty = model_->emptyListText();
    emptyList_->setText(empty);
    emptyList_->setVisible(!empty.isEmpty());
}

// Sets the widgets from the model and can run at any time and as often as needed. Things that
// should happen once, such as scrolling or building the browser, are guarded by remembered values:
// shownBrowserModel_, shownMessage_ and answersScrolledTo_.
void SSHStationSheet::refresh() {
    using Step = SSHStationSheetModel::Step;
    const Step step = model_->step();
    refreshServers();

    const QString station = model_->stationName();
    loginTitle_->setText(QStringLiteral("Log in to ") + station);
    userField_->setPlaceholderText(QStringLiteral("account on ") + station);
    // setText puts the cursor at the end, so writing an unchanged text would throw it there while
    // the person types in the middle of a name.
    if (userField_->text() != model_->user())
        userField_->setText(model_->user());
    if (passwordField_->text() != model_->password())
        passwordField_->setText(model_->password());
    const auto &prompt = model_->pendingHostKey();
    hostKeyBox_->showPrompt(prompt, station);
    // While the question waits, its words take the room of the account's explanation and fields:
    // nothing there can be used until it is answered.
    loginExplanation_->setVisible(!prompt);
    loginFields_->setVisible(!prompt);

    // One view per browser model: later changes with the same model keep the view with its
    // selection and scroll position, while a different model replaces it. The false makes folders
    // selectable.
    if (step == Step::browse && model_->browser() && model_->browser() != shownBrowserModel_) {
        delete browser_;
        shownBrowserModel_ = model_->browser();
        browser_ = new RemoteFolderBrowser(*shownBrowserModel_, false, browsePage_);
        browsePage_->layout()->addWidget(browser_);
        connect(browser_, &RemoteFolderBrowser::selectionChanged, model_.get(),
                &SSHStationSheetModel::setBrowserSelection);
    }
    stack_->setCurrentIndex(int(step));

    const std::optional<QString> &message = model_->message();
    message_->setText(message.value_or(QString()));
    message_->setVisible(message.has_value());
    // What the login ended with, once when it comes: below the fold of a sheet held small, the sheet
    // would look as if nothing had happened.
    if (message && *message != shownMessage_) {
        // Waits for the event loop because the label was only just made visible and has no final
        // place yet.
        QTimer::singleShot(0, this, [this] {
            if (auto *body = findChild<SheetBody *>())
                body->bringIntoSight(message_);
        });
    }
    shownMessage_ = message.value_or(QString());
    busy_->setVisible(model_->isBusy());

    next_->setVisible(step == Step::pick);
    next_->setEnabled(model_->canGoNext());
    back_->setVisible(step == Step::login);
    connect_->setVisible(step == Step::login);
    // Connect stays off while the question waits, whatever the model says, so the answer has to
    // come from the box.
    connect_->setEnabled(model_->canConnect() && !prompt);
    choose_->setVisible(step == Step::browse);
    choose_->setEnabled(model_->canChoose());
    choose_->setText(model_->chooseTitle());
    // Return presses the last button of the step.
    QPushButton *returnButton = step == Step::pick ? next_ : step == Step::login ? connect_ : choose_;
    // Setting all three also takes the default away from the button of the step just left.
    for (QPushButton *button : {next_, connect_, choose_})
        button->setDefault(button == returnButton);

    // The folder table gets 760 by 560, the other steps 520 by 470. For a host key question
    // roomFor then makes the height what the wrapped texts need at that width.
    QSize wanted = step == Step::browse ? QSize(760, 560) : QSize(520, 470);
    if (ScreenFit::sizesOnly())
        // A Wayland client cannot move its window, and the compositor keeps a grown one where the
        // smaller stood, past the output's edge: every step has the folder step's size, what does not
        // fit scrolls.
        wanted = QSize(760, 560);
    else if (prompt && step == Step::login)
        wanted = hostKeyBox_->roomFor(wanted);
    wanted = ScreenFit::boundedSize(wanted, minimumSize(), SheetPlace::roomFor(this));
    // A sheet stands inside the window it belongs to: never wider or taller than that window.
    if (const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr)
        wanted = wanted.boundedTo(owner->size()).expandedTo(minimumSizeHint());
    // An equal size is left alone, since a resize while a question waits would scroll to its
    // answers again through resizeEvent.
    if (size() != wanted)
        resize(wanted);
    // Once when the question comes (later changes of the sheet leave where the person scrolled to).
    const bool questionCame = prompt && step == Step::login && !answersScrolledTo_;
    // Falls back to false when the question is answered or the step changes, so the next question
    // is scrolled to as well.
    answersScrolledTo_ = prompt && step == Step::login;
    if (questionCame)
        QTimer::singleShot(0, this, &SSHStationSheet::scrollToAnswers);
}

// Called from timers, so the question may have been answered or the step left in the meantime;
// then there is nothing to scroll to.
void SSHStationSheet::scrollToAnswers() {
    if (!model_->pendingHostKey() || model_->step() != SSHStationSheetModel::Step::login)
        return;
    auto *body = findChild<SheetBody *>();
    if (!body || !body->widget())
        return;
    // Lays the column out now, because the scrolling below works from the widgets' current
    // positions.
    if (QLayout *column = body->widget()->layout())
        column->activate();
    // The question's start where it fits, and in any case its answers: a sheet held small (a small
    // screen, a large scale) scrolls, and buttons below the fold would leave the person waiting at
    // a disabled Connect.
    body->ensureWidgetVisible(hostKeyBox_, 0, 0);
    // The trust button comes last, so where both do not fit it is the one surely in sight. The 4
    // keeps a few pixels free above and below.
    for (QWidget *answer : {static_cast<QWidget *>(hostKeyBox_->distrustButton()),
                            static_cast<QWidget *>(hostKeyBox_->trustButton())})
        body->ensureWidgetVisible(answer, 0, 4);
}

void SSHStationSheet::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    // The window manager or the screen's room may size the sheet again after the question came.
    if (model_->pendingHostKey())
        QTimer::singleShot(0, this, &SSHStationSheet::scrollToAnswers);
}

// Runs on each show event, so the model can hear shown() more than once in the life of a sheet.
void SSHStationSheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    model_->shown();
}

// Accepting, rejecting, Escape and the window's close button all end here, which makes it the
// place to tell the model.
void SSHStationSheet::done(int result) {
    if (!closedOnce_) {
        // The browser view goes before the model it shows.
        delete browser_;
        // Both are cleared before closed() runs, so a change signal sent from there makes refresh
        // find null and not a deleted view.
        browser_ = nullptr;
        shownBrowserModel_ = nullptr;
        // Set before the call, so if closed() leads back into done() the model is not told twice.
        closedOnce_ = true;
        model_->closed();
    }
    // The base class comes last: it hides the sheet and sends the finished signals, by which time
    // the model has already been told.
    QDialog::done(result);
}
