/*
 * Builds the card of start-up choices and keeps its controls in step with what is stored. A click
 * on a radio button goes through a choose method, which stores the value, logs it if it differs
 * from before, and calls refresh() to set the buttons from the stored values again. The login
 * checkbox takes its state from the login item instead, through readLoginItem(). Setting buttons
 * from code does not emit the click signals used here, so these updates do not start another round
 * of storing.
 */
#include "UI/MainWindow/StartupSettingsSection.h"

#include "Admin/AdminLock.h"
#include "App/OpenAtLogin.h"
#include "Platform/LoginItem.h"
#include "Platform/UserDefaults.h"
#include "UI/Admin/AdminOnly.h"
#include "UI/Common/SettingsSection.h"
#include "UI/Common/WrappingRadioButton.h"
#include "UI/MainWindow/KeepOnTopToggle.h"
#include "UI/MainWindow/ShowInDockToggle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const QString kStartWindow = QStringLiteral("startWindow");
const QString kShowWindowAtLaunch = QStringLiteral("showWindowAtLaunch");
const QString kHiddenStartStyle = QStringLiteral("hiddenStartStyle");

// One way to announce a hidden start: the text a person reads and the value that is stored for it.
struct HiddenOption {
    QString text;
    QString value;
};

// The position in this list is also the button's id in hiddenGroup_, so the buttons, the click
// handler and hiddenStartOption() all have to use this same order. The values are stored in the
// defaults; renaming one would leave an earlier choice without a matching button.
const QList<HiddenOption> &hiddenOptions() {
    static const QList<HiddenOption> options{
        {QStringLiteral("Pulse the tray icon"), QStringLiteral("beacon")},
        {QStringLiteral("Show a status bubble with the folders"), QStringLiteral("status")},
        {QStringLiteral("Show the tray panel, then tuck it back in"), QStringLiteral("flyIn")},
        {QStringLiteral("Don't show anything"), QStringLiteral("none")},
    };
    return options;
}

// With nothing stored, the style counts as "beacon", so the first option is shown as chosen and
// picking it is not logged as a change.
QString storedHiddenStyle(const UserDefaults &defaults) {
    return defaults.stringForKey(kHiddenStartStyle).value_or(QStringLiteral("beacon"));
}

} // namespace

// Writes both keys on each call. Only the full window sets the second to true; the small window
// and the tray icon alone both store false, so that key cannot tell those two apart.
void StartupSettingsSection::setStartWindow(UserDefaults &defaults, StartWindow window) {
    defaults.set(kStartWindow, AppShell::rawValue(window));
    defaults.set(kShowWindowAtLaunch, window == StartWindow::full);
}

QString StartupSettingsSection::loginHelp(bool isRemoteStation) {
    return isRemoteStation
               ? QStringLiteral("Keeps Kestrune running in the tray so this station is ready to send.")
               : QStringLiteral(
                     "Keeps Kestrune running in the tray so sources stay mounted before the scheduled "
                     "backup.");
}

QString StartupSettingsSection::panelOptionText(bool isRemoteStation) {
    return isRemoteStation
               ? QStringLiteral("The panel-size window — where it sends, folders, last/next send, Send Now")
               : QStringLiteral("The panel-size window — folders, last/next backup, Backup Now");
}

StartupSettingsSection::StartupSettingsSection(Environment environment, AdminLock &lock, QWidget *parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("startupSettings"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    login_ = new QCheckBox(QStringLiteral("Open Kestrune at login"), content);
    login_->setObjectName(QStringLiteral("openAtLogin"));
    login_->setToolTip(loginHelp(environment_.isRemoteStation));
    column->addWidget(login_);
    connect(login_, &QCheckBox::clicked, this, &StartupSettingsSection::setOpenAtLogin);

    auto *startLabel = new QLabel(QStringLiteral("At start, show:"), content);
    startLabel->setTextFormat(Qt::PlainText);
    startLabel->setToolTip(QStringLiteral("A start by the daily schedule always stays quiet in the tray."));
    column->addWidget(startLabel);
    startGroup_ = new QButtonGroup(this);
    const QList<QPair<StartWindow, QString>> startOptions{
        {StartWindow::full, QStringLiteral("The full-size window")},
        {StartWindow::small, panelOptionText(environment_.isRemoteStation)},
        {StartWindow::menuBar, QStringLiteral("Only the tray icon")},
    };
    for (const auto &[window, text] : startOptions) {
        // The long ones wrap on a narrow page.
        auto *option = new WrappingRadioButton(text, content);
        option->setObjectName(QStringLiteral("startWindow:") + AppShell::rawValue(window));
        option->setToolTip(
            window == StartWindow::full
                ? QStringLiteral("Every setting. While locked, the panel-size window shows instead.")
                : QStringLiteral("A start by the daily schedule always stays quiet in the tray."));
        // The enum's number serves as the button id, which lets the click handler and
        // startOption() convert between the two with a plain cast.
        startGroup_->addButton(option, int(window));
        column->addWidget(option);
    }
    connect(startGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { chooseStartWindow(static_cast<StartWindow>(id)); });

    // Holds the choices that matter only for a start into the tray. They sit in a widget of their
    // own, indented under the option above, so that refresh() can show or hide them together.
    hiddenPicker_ = new QWidget(content);
    hiddenPicker_->setObjectName(QStringLiteral("hiddenStartPicker"));
    auto *hiddenColumn = new QVBoxLayout(hiddenPicker_);
    hiddenColumn->setContentsMargins(22, 0, 0, 0);
    hiddenColumn->setSpacing(4);
    auto *hiddenLabel = new QLabel(QStringLiteral("Let people know it started:"), hiddenPicker_);
    hiddenLabel->setTextFormat(Qt::PlainText);
    hiddenColumn->addWidget(hiddenLabel);
    hiddenGroup_ = new QButtonGroup(this);
    for (qsizetype i = 0; i < hiddenOptions().size(); ++i) {
        auto *option = new QRadioButton(hiddenOptions().at(i).text, hiddenPicker_);
        option->setObjectName(QStringLiteral("hiddenStartStyle:") + hiddenOptions().at(i).value);
        hiddenGroup_->addButton(option, int(i));
        hiddenColumn->addWidget(option);
    }
    // For an id outside the list, value() gives an empty option, and chooseHiddenStartStyle()
    // ignores its empty style.
    connect(hiddenGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { chooseHiddenStartStyle(hiddenOptions().value(id).value); });
    column->addWidget(hiddenPicker_);

    // On a Remote Station neither toggle is created, so dockToggle() and keepOnTopToggle() return
    // null there and callers have to check.
    if (!environment_.isRemoteStation) {
        dock_ = new ShowInDockToggle(environment_.defaults, environment_.applyDockIcon, content);
        column->addWidget(dock_);
        keepOnTop_ = new KeepOnTopToggle(environment_.keepOnTop, environment_.setKeepOnTop, content);
        column->addWidget(keepOnTop_);
    }

    section_ = new SettingsSection(QStringLiteral("When Kestrune Starts"), QStringLiteral("power"),
                                   std::nullopt, nullptr, content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdminOnly(section_, lock, this));
    // Both reads need the controls built above, so they come last.
    readLoginItem();
    refresh();
}

QRadioButton *StartupSettingsSection::startOption(StartWindow window) const {
    return qobject_cast<QRadioButton *>(startGroup_->button(int(window)));
}

// Returns null for a style that is not in the list. refresh() then leaves the buttons as they are.
QRadioButton *StartupSettingsSection::hiddenStartOption(const QString &style) const {
    for (qsizetype i = 0; i < hiddenOptions().size(); ++i) {
        if (hiddenOptions().at(i).value == style)
            return qobject_cast<QRadioButton *>(hiddenGroup_->button(int(i)));
    }
    return nullptr;
}

// Without a login item the box is unchecked. Otherwise it shows the actual registration, not a
// stored wish.
void StartupSettingsSection::readLoginItem() {
    login_->setChecked(environment_.loginItem && OpenAtLogin::isEnabled(*environment_.loginItem));
}

// Nothing here signals a change of the login item, so it is read again each time the card is
// shown.
void StartupSettingsSection::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    readLoginItem();
}

// Takes the start window from AppShell and not from the raw key, so the card shows the same answer
// that other callers of currentStartWindow() get. Without defaults there is nothing to read and
// the controls stay untouched.
void StartupSettingsSection::refresh() {
    if (!environment_.defaults)
        return;
    const StartWindow window = AppShell::currentStartWindow(*environment_.defaults);
    if (QRadioButton *option = startOption(window))
        option->setChecked(true);
    // The announcement choices are visible only while "Only the tray icon" is selected.
    hiddenPicker_->setVisible(window == StartWindow::menuBar);
    if (QRadioButton *option = hiddenStartOption(storedHiddenStyle(*environment_.defaults)))
        option->setChecked(true);
}

void StartupSettingsSection::setOpenAtLogin(bool on) {
    if (environment_.loginItem)
        OpenAtLogin::set(*environment_.loginItem, on);
    // A registration that failed or waits for approval shows as off.
    readLoginItem();
}

void StartupSettingsSection::chooseStartWindow(StartWindow window) {
    if (!environment_.defaults)
        return;
    // Read before the new value is stored, or the comparison below would never find a difference.
    // A missing key counts as an empty string here, not as the default window, so a first explicit
    // choice is logged even if that option was already shown as selected.
    const QString before = environment_.defaults->stringForKey(kStartWindow).value_or(QString());
    setStartWindow(*environment_.defaults, window);
    // The log text is read back from the defaults, so it has to follow setStartWindow() to name
    // the new choice.
    if (before != AppShell::rawValue(window))
        AdminLock::logSettingChange(QStringLiteral("at start, show: ") +
                                    AppShell::logText(AppShell::currentStartWindow(*environment_.defaults)));
    refresh();
}

void StartupSettingsSection::chooseHiddenStartStyle(const QString &style) {
    if (!environment_.defaults || style.isEmpty())
        return;
    // Also read before storing. Going from "beacon" to "none" is logged; clicking "none" again
    // stores it once more but adds no log line.
    const QString before = storedHiddenStyle(*environment_.defaults);
    environment_.defaults->set(kHiddenStartStyle, style);
    if (before != style)
        AdminLock::logSettingChange(QStringLiteral("hidden start style: ") + style);
    refresh();
}
