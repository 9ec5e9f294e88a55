/*
 * Shows the pairing in three steps (computer, login, folder) as a view over
 * RemoteStationPairSheetModel. Edits and presses go to the model; its changed signal runs
 * refresh(), which sets the widgets from the model's state again. Questions about a host key or a
 * namesake appear under the steps, and the size follows the step. Closing takes the same way
 * round: Cancel, Escape and the window's close button ask the model to cancel, and the sheet goes
 * when the model sends dismissRequested, with dismissing_ letting that close through.
 */
#include "UI/RemoteStation/RemoteStationPairSheet.h"

#include "Platform/NoServiceBrowser.h"
#include "Platform/TcpPortProbe.h"
#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationPairSheetModel.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/HeightHintTree.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/ScreenFit.h"
#include "UI/Common/SheetBody.h"
#include "UI/Common/SheetPlace.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/RemoteFolderBrowser.h"
#include "UI/SSH/StationServerList.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using Step = RemoteStationPairSheetModel::Step;

namespace {

// Names and paths from other computers end up in these labels; as plain text, a < in them is shown
// and not read as markup.
QLabel *plainPairLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The services are used during construction alone: what has to last is taken over or copied here.
// The model is made before the pages, since they connect to it as they are built.
RemoteStationPairSheet::RemoteStationPairSheet(RemoteStationModel &model,
                                               const RemoteStationWindowServices &services, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("remoteStationPairSheet"));
    setWindowTitle(QStringLiteral("Send to a Backup Station"));
    setWindowModality(Qt::WindowModal);
    ScreenFit::follow(this);
    SheetPlace::follow(this);
    if (services.makeDiscovery)
        discovery_ = services.makeDiscovery();
    if (!discovery_) {
        // No way to browse the network: the list stays empty.
        noBrowser_ = std::make_unique<NoServiceBrowser>();
        // The discovery takes the browser by reference, so noBrowser_ is a member and lives on
        // after this block.
        discovery_ =
            std::make_unique<TrevantaKit::ServerDiscovery>(*noBrowser_, std::make_shared<TcpPortProbe>());
    }
    // This is a copy, so the window's computer name can fill the gap without changing the services
    // the window keeps.
    RemoteStationPairSheetModel::Services sheetServices = services.pairing;
    if (!sheetServices.computerName)
        sheetServices.computerName = services.computerName;
    model_ = std::make_unique<RemoteStationPairSheetModel>(model, *discovery_, sheetServices);

    // The steps, questions and messages go into layout; the button row is added straight to
    // sheetLayout, after them.
    const auto [sheetLayout, layout] = SheetBody::layOut(this);

    auto *header = new QHBoxLayout;
    auto *title = plainPairLabel(QStringLiteral("Send to a Backup Station"), this);
    title->setWordWrap(false);
    Tints::setRelativeFont(title, 1.0, true);
    header->addWidget(title);
    header->addStretch(1);
    caption_ = plainPairLabel(QString(), this);
    caption_->setObjectName(QStringLiteral("stepCaption"));
    caption_->setWordWrap(false);
    Tints::setRelativeFont(caption_, 0.85);
    Tints::setSecondary(caption_);
    header->addWidget(caption_);
    layout->addLayout(header);

    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    // The order of building is the order in the stack, and refresh() uses int(step) as the index,
    // so it has to match the order of Step.
    buildPickPage();
    buildLoginPage();
    buildFolderPage();

    // A computer met for the first time shows its host key before the password goes to it.
    hostKeyBox_ = new HostKeyBox(HostKeyQuestion::KeyOwner::backupStation, this);
    layout->addWidget(hostKeyBox_);
    connect(hostKeyBox_, &HostKeyBox::answered, model_.get(), &RemoteStationPairSheetModel::answerHostKey);

    // Another station under this name keeps its key unless the person says otherwise.
    namesakeBox_ = new QWidget(this);
    namesakeBox_->setObjectName(QStringLiteral("namesakeBox"));
    auto *namesakeLayout = new QVBoxLayout(namesakeBox_);
    namesakeLayout->setContentsMargins(0, 0, 0, 0);
    namesakeLayout->setSpacing(6);
    namesakeText_ = plainPairLabel(QString(), namesakeBox_);
    namesakeText_->setObjectName(QStringLiteral("namesakeQuestion"));
    Tints::setTextColor(namesakeText_, Tints::orange());
    namesakeLayout->addWidget(namesakeText_);
    auto *namesakeButtons = new QHBoxLayout;
    namesakeButtons->addStretch(1);
    keepNamesake_ = new QPushButton(QStringLiteral("Choose Another Name"), namesakeBox_);
    keepNamesake_->setObjectName(QStringLiteral("keepNamesake"));
    replaceNamesake_ = new QPushButton(QStringLiteral("Replace It"), namesakeBox_);
    replaceNamesake_->setObjectName(QStringLiteral("replaceNamesake"));
    for (QPushButton *button : {keepNamesake_, replaceNamesake_}) {
        button->setAutoDefault(false);
        namesakeButtons->addWidget(button);
    }
    namesakeLayout->addLayout(namesakeButtons);
    namesakeBox_->hide();
    layout->addWidget(namesakeBox_);
    // The model is the context of both connections, so they end with it and the lambdas cannot
    // reach a model that is gone.
    connect(keepNamesake_, &QPushButton::clicked, model_.get(), [this] { model_->answerNamesake(false); });
    connect(replaceNamesake_, &QPushButton::clicked, model_.get(), [this] { model_->answerNamesake(true); });

    message_ = plainPairLabel(QString(), this);
    message_->setObjectName(QStringLiteral("message"));
    Tints::setRelativeFont(message_, 0.92);
    Tints::setTextColor(message_, Tints::orange());
    layout->addWidget(message_);
    // While the step gives way to a question, the room it leaves stays below the question.
    layout->addStretch(0);
    // refresh() finds the stretch as the column's last item, so nothing may be added to layout
    // after it.
    column_ = layout;

    auto *buttons = new QHBoxLayout;
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("busy"));
    // An empty range turns the bar into a moving busy sign with no percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumSize(60, 12);
    buttons->addWidget(busy_);
    // What the sheet waits for while the network is slow to answer.
    progress_ = new ElidedLabel(QString(), this);
    progress_->setObjectName(QStringLiteral("progress"));
    Tints::setRelativeFont(progress_, 0.92);
    Tints::setSecondary(progress_);
    progress_->hide();
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    back_ = new QPushButton(QStringLiteral("Back"), this);
    back_->setObjectName(QStringLiteral("back"));
    next_ = new QPushButton(QStringLiteral("Next"), this);
    next_->setObjectName(QStringLiteral("next"));
    sendHere_ = new QPushButton(QStringLiteral("Send Here"), this);
    sendHere_->setObjectName(QStringLiteral("sendHere"));
    for (QPushButton *button : {cancel_, back_, next_, sendHere_}) {
        // A push button in a dialog is auto-default unless told otherwise and would take Return
        // when focused. refresh() picks the default button by step instead.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    sheetLayout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, model_.get(), &RemoteStationPairSheetModel::cancel);
    // One Back button serves two steps, so the step is read when it is pressed. On the first step
    // neither branch applies, and refresh() hides the button.
    connect(back_, &QPushButton::clicked, this, [this] {
        if (model_->step() == Step::login)
            model_->backToPick();
        else if (model_->step() == Step::folder)
            model_->backToLogin();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (model_->step() == Step::pick)
            model_->goToLogin();
        else if (model_->step() == Step::login)
            model_->goToFolder();
    });
    connect(sendHere_, &QPushButton::clicked, model_.get(), &RemoteStationPairSheetModel::sendHere);
    connect(model_.get(), &RemoteStationPairSheetModel::changed, this, &RemoteStationPairSheet::refresh);
    // dismissing_ comes first, as reject(), done() and closeEvent() turn into a cancel without it.
    // The browser view goes before closed(), because it was built on a reference to the model's
    // browser. QDialog::done is named outright to pass by the override below.
    connect(model_.get(), &RemoteStationPairSheetModel::dismissRequested, this, [this] {
        dismissing_ = true;
        // The password, the browser's login and the discovery go with the sheet.
        delete browser_;
        browser_ = nullptr;
        model_->closed();
        QDialog::done(QDialog::Rejected);
    });
    // The signals are connected by now, so changes made by shown() reach the sheet. The direct
    // refresh() fills the widgets even when no signal came.
    model_->shown();
    refresh();
}

// Child widgets would otherwise be deleted by the QWidget base, after model_ has gone. browser_
// goes before stack_, which contains it; the other way round it would be deleted twice. A sheet
// that was dismissed calls closed() a second time here.
RemoteStationPairSheet::~RemoteStationPairSheet() {
    // The pages go while the model they talk to is still there.
    delete browser_;
    browser_ = nullptr;
    delete stack_;
    model_->closed();
}

// The list reports to the model, and refreshServers() hands the model's selection back to it. The
// text for an empty list sits in a layout on the viewport, so it stays centred over the list when
// the sheet changes size.
void RemoteStationPairSheet::buildPickPage() {
    auto *page = new QWidget(stack_);
    page->setObjectName(QStringLiteral("pickStep"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *intro = plainPairLabel(
        QStringLiteral("Which computer is the Backup Station — the computer all the images go to? Computers "
                       "with an SSH server on are listed. Nothing is mounted."),
        page);
    Tints::setRelativeFont(intro, 0.92);
    Tints::setSecondary(intro);
    layout->addWidget(intro);
    servers_ = new StationServerList(page);
    layout->addWidget(servers_, 1);
    // Over the list while it is empty.
    emptyList_ = plainPairLabel(QString(), servers_->viewport());
    emptyList_->setObjectName(QStringLiteral("emptyList"));
    emptyList_->setAlignment(Qt::AlignCenter);
    // The command in it is for the other computer: it can be copied.
    emptyList_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Tints::setSecondary(emptyList_);
    auto *overlay = new QVBoxLayout(servers_->viewport());
    overlay->addWidget(emptyList_);
    stack_->addWidget(page);

    connect(servers_, &StationServerList::selectionPicked, model_.get(),
            &RemoteStationPairSheetModel::setSelection);
    connect(servers_, &StationServerList::serverActivated, model_.get(),
            &RemoteStationPairSheetModel::activate);
}

// The fields mirror the model: each edit goes there, and refresh() writes back what differs. A
// password cleared in the model therefore leaves the field at the next refresh().
void RemoteStationPairSheet::buildLoginPage() {
    auto *page = new QWidget(stack_);
    page->setObjectName(QStringLiteral("loginStep"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    loginTitle_ = plainPairLabel(QString(), page);
    loginTitle_->setObjectName(QStringLiteral("loginTitle"));
    Tints::setRelativeFont(loginTitle_, 1.25, true);
    layout->addWidget(loginTitle_);
    auto *explanation = plainPairLabel(
        QStringLiteral(
            "An account on that computer. The password is used only while you set this up, then forgotten — "
            "after that this station sends with its own key, and only into the folder you choose next."),
        page);
    Tints::setRelativeFont(explanation, 0.92);
    layout->addWidget(explanation);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->addWidget(plainPairLabel(QStringLiteral("User name"), page), 0, 0);
    user_ = new QLineEdit(page);
    user_->setObjectName(QStringLiteral("user"));
    grid->addWidget(user_, 0, 1, Qt::AlignLeft);
    grid->addWidget(plainPairLabel(QStringLiteral("Password"), page), 1, 0);
    password_ = new QLineEdit(page);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("used once, never saved"));
    grid->addWidget(password_, 1, 1, Qt::AlignLeft);
    grid->addWidget(plainPairLabel(QStringLiteral("This station is"), page), 2, 0);
    stationName_ = new QLineEdit(page);
    stationName_->setObjectName(QStringLiteral("stationName"));
    stationName_->setPlaceholderText(QStringLiteral("a name for this computer"));
    grid->addWidget(stationName_, 2, 1, Qt::AlignLeft);
    for (QLineEdit *field : {user_, password_, stationName_})
        field->setFixedWidth(260);
    // The empty third column takes the spare width, which keeps the fields next to their labels.
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    auto *note =
        plainPairLabel(QStringLiteral("The name is how the Backup Station lists this computer."), page);
    Tints::setRelativeFont(note, 0.85);
    Tints::setSecondary(note);
    layout->addWidget(note);
    // A name the Backup Station can't take is said here, before any login.
    nameProblemRow_ = new QWidget(page);
    nameProblemRow_->setObjectName(QStringLiteral("nameProblemRow"));
    auto *nameProblemLayout = new QHBoxLayout(nameProblemRow_);
    nameProblemLayout->setContentsMargins(0, 0, 0, 0);
    nameProblemLayout->setSpacing(6);
    nameProblemLayout->addWidget(
        new SymbolView(QStringLiteral("xmark.octagon"), Tints::red(), 13, nameProblemRow_), 0, Qt::AlignTop);
    nameProblem_ = plainPairLabel(QString(), nameProblemRow_);
    nameProblem_->setObjectName(QStringLiteral("nameProblem"));
    Tints::setTextColor(nameProblem_, Tints::red());
    nameProblemLayout->addWidget(nameProblem_, 1);
    nameProblemRow_->hide();
    layout->addWidget(nameProblemRow_);
    layout->addStretch(1);
    stack_->addWidget(page);

    // textEdited comes from typing and not from setText(), so the writes in refresh() do not go
    // round to the model again.
    connect(user_, &QLineEdit::textEdited, model_.get(), &RemoteStationPairSheetModel::setUser);
    connect(password_, &QLineEdit::textEdited, model_.get(), &RemoteStationPairSheetModel::setPassword);
    connect(stationName_, &QLineEdit::textEdited, model_.get(), &RemoteStationPairSheetModel::setStationName);
}

// Lays out the step without its folder browser, which refresh() puts in when the model has one.
// The rows for a problem, a shared folder and a new folder are shown or hidden there too.
void RemoteStationPairSheet::buildFolderPage() {
    folderPage_ = new QWidget(stack_);
    folderPage_->setObjectName(QStringLiteral("folderStep"));
    auto *layout = new QVBoxLayout(folderPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    folderTitle_ = plainPairLabel(QString(), folderPage_);
    folderTitle_->setObjectName(QStringLiteral("folderTitle"));
    layout->addWidget(folderTitle_);
    // The browser goes here (index 1) once the model has one.
    ownFolder_ = new QCheckBox(folderPage_);
    ownFolder_->setObjectName(QStringLiteral("ownFolder"));
    layout->addWidget(ownFolder_);
    // As clicked is not sent by setChecked(), refresh() can set the box without its being taken
    // for an answer.
    connect(ownFolder_, &QCheckBox::clicked, model_.get(), &RemoteStationPairSheetModel::setOwnFolder);

    auto *arrivesRow = new QHBoxLayout;
    arrivesRow->setSpacing(6);
    arrivesRow->addWidget(
        new SymbolView(QStringLiteral("arrow.right"), Tints::secondary(palette()), 12, folderPage_));
    auto *arrivesIn = plainPairLabel(QStringLiteral("Files arrive in:"), folderPage_);
    arrivesIn->setWordWrap(false);
    Tints::setSecondary(arrivesIn);
    arrivesRow->addWidget(arrivesIn);
    auto *arrives = new ElidedLabel(QString(), folderPage_);
    // A path too long for the row loses its beginning, since the end names the folder the files
    // arrive in: /Volumes/Disk/Images/Station 2 may shrink to …/Images/Station 2.
    arrives->setElideMode(Qt::ElideLeft);
    arrives->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Tints::setRelativeFont(arrives, 1.0, false, true);
    arrives_ = arrives;
    arrives_->setObjectName(QStringLiteral("filesArriveIn"));
    arrivesRow->addWidget(arrives_, 1);
    layout->addLayout(arrivesRow);

    problemRow_ = new QWidget(folderPage_);
    problemRow_->setObjectName(QStringLiteral("problemOrNote"));
    auto *problemLayout = new QHBoxLayout(problemRow_);
    problemLayout->setContentsMargins(0, 0, 0, 0);
    problemLayout->setSpacing(6);
    problemSymbol_ =
        new SymbolView(QStringLiteral("info.circle"), Tints::secondary(palette()), 13, problemRow_);
    problemLayout->addWidget(problemSymbol_, 0, Qt::AlignTop);
    problem_ = plainPairLabel(QString(), problemRow_);
    problemLayout->addWidget(problem_, 1);
    layout->addWidget(problemRow_);

    // Other stations already send into the chosen folder.
    sharedRow_ = new QWidget(folderPage_);
    sharedRow_->setObjectName(QStringLiteral("sharedFolder"));
    auto *sharedLayout = new QHBoxLayout(sharedRow_);
    sharedLayout->setContentsMargins(0, 0, 0, 0);
    sharedLayout->setSpacing(6);
    sharedLayout->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle"), Tints::orange(), 13, sharedRow_), 0,
        Qt::AlignTop);
    shared_ = plainPairLabel(QString(), sharedRow_);
    sharedLayout->addWidget(shared_, 1);
    sharedRow_->hide();
    layout->addWidget(sharedRow_);

    // The disk the folder will be on; where it would be made new in an empty folder of the system disk,
    // the question, answered here before pairing makes it.
    folderDisk_ = plainPairLabel(QString(), folderPage_);
    folderDisk_->setObjectName(QStringLiteral("folderDisk"));
    folderDisk_->hide();
    layout->addWidget(folderDisk_);
    newFolderQuestion_ = plainPairLabel(QString(), folderPage_);
    newFolderQuestion_->setObjectName(QStringLiteral("newFolderQuestion"));
    Tints::setTextColor(newFolderQuestion_, Tints::orange());
    newFolderQuestion_->hide();
    layout->addWidget(newFolderQuestion_);
    makeNewFolder_ = new QCheckBox(QStringLiteral("Make the station folder there all the same"), folderPage_);
    makeNewFolder_->setObjectName(QStringLiteral("makeNewFolder"));
    makeNewFolder_->hide();
    // toggled also comes from setChecked(), which is why refresh() blocks this checkbox's signals
    // while it sets the state.
    connect(makeNewFolder_, &QCheckBox::toggled, this, [this](bool on) { model_->folderPlace().agree(on); });
    layout->addWidget(makeNewFolder_);
    // findChildren() goes down into the rows too, so this has to follow the last widget made here.
    // The browser is added later and is not touched by it.
    for (QWidget *widget : folderPage_->findChildren<QWidget *>())
        if (widget != ownFolder_)
            Tints::setRelativeFont(widget, 0.92);
    stack_->addWidget(folderPage_);
}

QTreeWidget *RemoteStationPairSheet::serverList() const {
    return servers_;
}

// The selection goes in together with the servers, so filling the list anew does not lose it.
void RemoteStationPairSheet::refreshServers() {
    servers_->showServers(model_->discovery().servers(), model_->selection(),
                          {QStringLiteral("server.rack"),
                           Symbols::icon(QStringLiteral("server.rack"), Tints::primary(palette())),
                           Tints::secondary(palette())},
                          model_->pairedServerID());
    const QString empty = model_->emptyListText();
    emptyList_->setText(empty);
    emptyList_->setVisible(!empty.isEmpty());
}

// Works everything out from the model's present state, so it can run after each change, however
// small. Where writing a widget could send a signal back to the model, it compares first, blocks
// the signal or relies on one that setters don't send. The size is set last, when the step and the
// questions are settled.
void RemoteStationPairSheet::refresh() {
    const Step step = model_->step();
    caption_->setText(model_->shownCaption());
    refreshServers();

    const QString name = model_->macName();
    loginTitle_->setText(QStringLiteral("Log in to ") + name);
    const std::optional<QString> nameProblem = model_->nameProblem();
    nameProblem_->setText(nameProblem.value_or(QString()));
    nameProblemRow_->setVisible(nameProblem.has_value());
    user_->setPlaceholderText(QStringLiteral("account on ") + name);
    // Setting the text moves the cursor to the end. After a letter typed in the middle of a name
    // the model already has the same text, so the comparison leaves the field and its cursor
    // alone.
    if (user_->text() != model_->user())
        user_->setText(model_->user());
    if (password_->text() != model_->password())
        password_->setText(model_->password());
    if (stationName_->text() != model_->stationName())
        stationName_->setText(model_->stationName());

    const auto server = model_->selectedServer();
    folderTitle_->setText(QStringLiteral("Which folder on ") +
                          (server ? server->id : QStringLiteral("that computer")) +
                          QStringLiteral("? Its images arrive there."));
    // The model's browser is compared by address: while it is the same object, its view stays
    // through each refresh. Another one gets a new view, and null leaves the page without one.
    if (model_->browser() != shownBrowserModel_) {
        delete browser_;
        browser_ = nullptr;
        shownBrowserModel_ = model_->browser();
        if (shownBrowserModel_) {
            browser_ = new RemoteFolderBrowser(*shownBrowserModel_, false, folderPage_, sendHere_->text());
            browser_->setObjectName(QStringLiteral("folderBrowser"));
            // The listing takes the height the step leaves, down to a few rows, and never asks for more:
            // its usual height pushed what follows it (where the files arrive, Send Here) below the
            // fold of a small sheet.
            HeightHintTree *rows = browser_->table();
            rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            // This is four lines of text plus the frame at top and bottom: with a line of 16
            // pixels and a frame of 1, 16 * 4 + 1 * 2 = 66.
            rows->setMinimumHeight(rows->fontMetrics().height() * 4 + rows->frameWidth() * 2);
            rows->setHeightHint(rows->minimumHeight());
            // buildFolderPage() gave the page a QVBoxLayout, so the cast holds. Index 1 is the
            // place right under the title, and the stretch of 1 gives the browser the height left
            // over.
            static_cast<QVBoxLayout *>(folderPage_->layout())->insertWidget(1, browser_, 1);
            connect(browser_, &RemoteFolderBrowser::selectionChanged, model_.get(),
                    &RemoteStationPairSheetModel::setBrowserSelection);
        }
    }
    // The station's name is typed text, and Qt takes an ampersand in a button's text as the mark
    // of a shortcut key; hence the way through buttonText().
    ownFolder_->setText(
        PlainText::buttonText(QStringLiteral("Keep this station’s images apart, in a folder named “") +
                              model_->trimmedName() + QStringLiteral("” inside it")));
    ownFolder_->setChecked(model_->ownFolder());
    const std::optional<QString> chosen = model_->chosenFolder();
    arrives_->setText(chosen.value_or(QStringLiteral("…")));
    // One row serves both: a problem comes before the note, and with neither the row gives its
    // room back.
    if (const auto problem = model_->folderProblem()) {
        problemSymbol_->setSymbol(QStringLiteral("xmark.octagon"), Tints::red());
        problem_->setText(*problem);
        Tints::setTextColor(problem_, Tints::red());
        problemRow_->show();
    } else if (const auto note = model_->backupFolderNote()) {
        problemSymbol_->setSymbol(QStringLiteral("info.circle"), Tints::secondary(palette()));
        problem_->setText(*note);
        Tints::setTextColor(problem_, Tints::secondary(palette()));
        problemRow_->show();
    } else {
        problemRow_->hide();
    }
    const std::optional<QString> shared = model_->sharedFolderNote();
    shared_->setText(shared.value_or(QString()));
    sharedRow_->setVisible(shared.has_value());
    const std::optional<StationFolderPlace> &place = model_->folderPlace().place();
    folderDisk_->setText(place ? place->text(name) : QString());
    folderDisk_->setVisible(place.has_value());
    // The question is part of the place, so without a place the disk line, the question and the
    // checkbox are hidden together.
    const std::optional<QString> question = place ? place->newFolderQuestion : std::nullopt;
    newFolderQuestion_->setText(question ? question->at(0).toUpper() + question->mid(1) + QLatin1Char('.')
                                         : QString());
    newFolderQuestion_->setVisible(question.has_value());
    makeNewFolder_->setVisible(question.has_value());
    const QSignalBlocker quiet(makeNewFolder_);
    makeNewFolder_->setChecked(model_->folderPlace().agreed());

    stack_->setCurrentIndex(int(step));
    hostKeyBox_->showPrompt(model_->pendingHostKey(), name);
    namesakeText_->setText(model_->namesakeQuestion());
    namesakeBox_->setVisible(model_->pendingNamesakes().has_value());
    // The step goes on only once the question is answered; meanwhile its words have the sheet's room.
    stack_->setVisible(!model_->pendingHostKey());
    // The last item is the stretch from the constructor. At 1 it takes the room of the hidden step
    // and keeps the question at the top; at 0 the step has that room back.
    column_->setStretch(column_->count() - 1, model_->pendingHostKey() ? 1 : 0);

    // On the first step, a computer known not to answer says so where Next is offered.
    const std::optional<QString> message = model_->message()    ? model_->message()
                                           : step == Step::pick ? model_->pickNote()
                                                                : std::nullopt;
    // The model's own message goes before the note of the first step; the other steps have no such
    // note, and with neither the label is hidden.
    message_->setText(message.value_or(QString()));
    message_->setVisible(message.has_value());
    // What a step ended with (the pairing's message, the login's error), once when it comes: below the
    // fold of a sheet held small, the sheet would look as if nothing had happened.
    const std::optional<QString> loginError =
        model_->browser() ? model_->browser()->error() : std::optional<QString>();
    // New means different from what the last refresh showed, so a message that stays does not pull
    // the view back each time. When it goes, the stored text is emptied, and the same words count
    // as new if they return.
    const bool messageCame = message && *message != shownMessage_;
    const bool loginErrorCame = loginError && *loginError != shownLoginError_;
    shownMessage_ = message.value_or(QString());
    shownLoginError_ = loginError.value_or(QString());
    if (messageCame || loginErrorCame) {
        // Once the browser's own view has taken the error in.
        QTimer::singleShot(0, this, [this, messageCame] {
            // browser_ is looked at when the timer fires, as a refresh in between may have
            // replaced or removed it. A new message goes before a login error.
            QWidget *result = messageCame ? static_cast<QWidget *>(message_)
                              : browser_  ? browser_->errorLabel()
                                          : nullptr;
            if (auto *body = findChild<SheetBody *>())
                body->bringIntoSight(result);
        });
    }
    busy_->setVisible(model_->isBusy() || model_->isLookingUp());
    const std::optional<QString> progress = model_->progressText();
    progress_->setText(progress.value_or(QString()));
    progress_->setVisible(progress.has_value());

    // When the model reports that the work finished despite the cancel, the button reads Close; a
    // press still goes to cancel().
    cancel_->setText(model_->isFinishedDespiteCancel() ? QStringLiteral("Close") : QStringLiteral("Cancel"));
    back_->setVisible(step != Step::pick);
    next_->setVisible(step != Step::folder);
    sendHere_->setVisible(step == Step::folder);
    next_->setEnabled(step == Step::pick ? model_->canLeavePick() : model_->canLeaveLogin());
    sendHere_->setEnabled(model_->canSendHere());
    // Return presses the step's forward button (never Cancel or Back).
    next_->setDefault(step != Step::folder);
    sendHere_->setDefault(step == Step::folder);

    // The folder step has a size of its own and the first two share one; while a host key waits,
    // its box can change the size.
    QSize wanted = step == Step::folder ? folderSize : smallSize;
    if (ScreenFit::sizesOnly())
        // A Wayland client cannot move its window, and the compositor keeps a grown one where the
        // smaller stood, its bottom past the output's: every step has the one size, what does not fit
        // scrolls.
        wanted = folderSize;
    else if (model_->pendingHostKey())
        wanted = hostKeyBox_->roomFor(wanted);
    // Never larger than the free area less the sheet's frame, even below the small steps' size:
    // what does not fit then scrolls.
    const QRect room = SheetPlace::roomFor(this);
    // The lower bound is itself cut to the room: a small size of 500 by 400 in a room of 480 by
    // 600 becomes 480 by 400. The size is fixed, so it cannot be dragged, and each refresh sets it
    // anew.
    setFixedSize(ScreenFit::boundedSize(wanted, smallSize.boundedTo(room.size()), room));
}

// Escape arrives here and becomes a cancel, while the sheet stays until dismissRequested. Once
// dismissing_ is set, QDialog::reject() goes on to done(), which then lets it through.
void RemoteStationPairSheet::reject() {
    if (dismissing_) {
        QDialog::reject();
        return;
    }
    model_->cancel();
}

// Catches a rejection that reaches done() without passing reject(). Any other result closes the
// dialog at once.
void RemoteStationPairSheet::done(int result) {
    if (!dismissing_ && result == QDialog::Rejected) {
        model_->cancel();
        return;
    }
    QDialog::done(result);
}

// A close event counts as accepted unless it is ignored, and the sheet would vanish before the
// model had dealt with the cancel.
void RemoteStationPairSheet::closeEvent(QCloseEvent *event) {
    if (dismissing_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    model_->cancel();
}
