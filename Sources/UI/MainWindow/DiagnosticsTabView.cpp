/*
 * Shows the live state of folders, network stations and their events, plus this computer's SSH
 * host keys, and lets the user try a knock, a mount or a login for a folder. Signals from the
 * settings, labels, monitor and browser lead to scheduleRebuild(), which gathers them into one
 * rebuild() of the first three boxes. Nothing in those rows survives a rebuild, so results of
 * knocks and logins are kept in knockResult_, keyed by folder, and drawn again each time. Login
 * tests block on a worker thread and hand their result back to the main thread before any widget
 * or the model is touched.
 */
#include "UI/MainWindow/DiagnosticsTabView.h"

#include "App/AppModel.h"
#include "App/DiagnosticsTexts.h"
#include "Platform/UserDefaults.h"
#include "Records/TimeTexts.h"
#include "SSH/ThisComputersHostKeys.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/FolderStatusDot.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/MainWindow/MainWindowServices.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// Empties a layout at once, including nested layouts. takeAt() passes ownership of the item to the
// caller, so each item is deleted here after its widget or inner layout content. Widgets die
// immediately rather than through deleteLater(), so this must not run inside a signal of a button
// it would delete; scheduleRebuild() keeps to that.
void clear(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        else if (QLayout *inner = item->layout())
            clear(inner);
        delete item;
    }
}

QLabel *detailLine(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing at rich text, so a location, share or error message that
    // contains markup characters appears as written.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setContentsMargins(22, 0, 0, 0);
    label->setWordWrap(true);
    Tints::setSecondary(label);
    return label;
}

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The box gets its vertical layout here, and the build methods fetch it again with layout(), so a
// box made without this function would give them a null layout.
QGroupBox *makeBox(const QString &title, QWidget *parent) {
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    return box;
}

} // namespace

DiagnosticsTabView::DiagnosticsTabView(AppModel &model, const MainWindowServices &services, QWidget *parent)
    : QScrollArea(parent), model_(model), services_(services) {
    setObjectName(QStringLiteral("diagnosticsTab"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A scroll bar only while the content is taller than the view, as the desktop's own views do.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    folders_ = makeBox(QStringLiteral("Folders"), page);
    folders_->setObjectName(QStringLiteral("foldersBox"));
    stations_ = makeBox(QString(), page);
    stations_->setObjectName(QStringLiteral("stationsBox"));
    events_ = makeBox(QStringLiteral("Comings and goings"), page);
    events_->setObjectName(QStringLiteral("eventsBox"));
    column->addWidget(folders_);
    column->addWidget(stations_);
    column->addWidget(events_);
    hostKeys_ = makeBox(QStringLiteral("This computer’s SSH host keys"), page);
    hostKeys_->setObjectName(QStringLiteral("hostKeysBox"));
    column->addWidget(hostKeys_);
    // Runs once, as rebuild() leaves this box alone. It also doesn't clear the box first, so a
    // second call would add the lines again.
    buildHostKeys();
    // Takes the spare height, so that the boxes keep to the top of a tall window instead of being
    // stretched.
    column->addStretch(1);
    setWidget(page);

    FolderMonitor &monitor = model_.monitor();
    StationBrowser &browser = monitor.stations();
    // Every signal below goes through the queue and not straight to rebuild(), since one change in
    // the monitor or browser can raise several of them in a row.
    const auto queue = [this] { scheduleRebuild(); };
    connect(&model_.settings(), &ArchiveSettings::slotListChanged, this, queue);
    connect(&model_.labels(), &SlotLabels::labelsChanged, this, queue);
    connect(&model_.labels(), &SlotLabels::defaultLabelsChanged, this, queue);
    connect(&monitor, &FolderMonitor::statusChanged, this, queue);
    connect(&monitor, &FolderMonitor::mountFailuresChanged, this, queue);
    connect(&monitor, &FolderMonitor::nextMountTryChanged, this, queue);
    connect(&monitor, &FolderMonitor::mountingChanged, this, queue);
    connect(&browser, &StationBrowser::listedChanged, this, queue);
    connect(&browser, &StationBrowser::isReadyChanged, this, queue);
    connect(&browser, &StationBrowser::notBrowsingReasonChanged, this, queue);
    connect(&browser, &StationBrowser::displayNamesChanged, this, queue);
    connect(&browser, &StationBrowser::firstSeenChanged, this, queue);
    connect(&browser, &StationBrowser::eventsChanged, this, queue);
    // Called directly, so the tab has its content as soon as it is constructed.
    rebuild();
}

bool DiagnosticsTabView::hundredths() const {
    // False when the model has no defaults. The value is read afresh at each build, not cached.
    return model_.defaults() && model_.defaults()->boolForKey(QStringLiteral("showHundredths"));
}

// Merges requests: if three signals arrive before control returns to the event loop, the first
// sets the flag and starts the timer, the other two return early, and one rebuild follows. The
// delay also matters for the buttons, because knock() and testLogin() run inside the click of a
// button that the rebuild deletes.
void DiagnosticsTabView::scheduleRebuild() {
    if (rebuildQueued_)
        return;
    rebuildQueued_ = true;
    // With this as the timer's context object, the call is dropped if the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change signalled during it queues another one
        // instead of being lost.
        rebuildQueued_ = false;
        rebuild();
    });
}

void DiagnosticsTabView::rebuild() {
    buildFolders();
    buildStations();
    buildEvents();
}

void DiagnosticsTabView::buildHostKeys() {
    // What another computer is asked to compare when it logs in here for the first time (pairing a
    // Remote Station, adding this computer as an SSH source).
    const QList<ThisComputersHostKeys::Key> keys = ThisComputersHostKeys::read();
    if (keys.isEmpty()) {
        QLabel *none = plainLabel(
            QStringLiteral("none in /etc/ssh — this computer's SSH server is not installed"), hostKeys_);
        none->setWordWrap(true);
        hostKeys_->layout()->addWidget(none);
    }
    for (const ThisComputersHostKeys::Key &key : keys) {
        QLabel *line = plainLabel(ThisComputersHostKeys::text(key), hostKeys_);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A key type, its long fingerprint and its name on one line can be wider than the tab (with
        // a wider font): the line wraps at its spaces rather than widen the tab past its window.
        line->setWordWrap(true);
        hostKeys_->layout()->addWidget(line);
    }
}

// Makes one entry per slot, in the order slotIDs() gives: a header with dot, name, status and
// buttons, then detail lines that appear only when they apply.
void DiagnosticsTabView::buildFolders() {
    QLayout *layout = folders_->layout();
    clear(layout);
    const ArchiveSettings &settings = model_.settings();
    const FolderMonitor &monitor = model_.monitor();
    const bool withHundredths = hundredths();
    for (const SlotID &id : settings.slotIDs()) {
        const FolderSlot slot = settings.slot(id);
        auto *entry = new QWidget(folders_);
        entry->setObjectName(QStringLiteral("diagnostics:") + id.raw);
        auto *entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 0, 0, 0);
        entryColumn->setSpacing(3);

        auto *header = new QHBoxLayout;
        header->addWidget(new FolderStatusDot(model_, id, entry), 0, Qt::AlignVCenter);
        QLabel *name = plainLabel(model_.labels().shortLabel(id), entry);
        Tints::setRelativeFont(name, 1.0, false, true);
        header->addWidget(name);
        // A folder the monitor has no status for yet is passed on as an empty optional, which
        // keeps "not known" apart from every real status.
        const auto status = monitor.status().constFind(id);
        QLabel *word = plainLabel(
            DiagnosticsTexts::statusWord(status == monitor.status().cend()
                                             ? std::nullopt
                                             : std::optional<FolderMonitor::Status>(status.value())),
            entry);
        word->setObjectName(QStringLiteral("statusWord"));
        Tints::setSecondary(word);
        // A long reason wraps rather than pushing the buttons past the right edge.
        word->setWordWrap(true);
        // The stretch of 1 gives the status the remaining width, which moves the buttons to the
        // right edge and leaves the text room to wrap.
        header->addWidget(word, 1);
        if (slot.isSSH()) {
            auto *login = new QPushButton(QStringLiteral("Test Login"), entry);
            // Without auto-default the button doesn't react to Return, so the key can't start a
            // login by accident; the same holds for the two buttons below.
            login->setAutoDefault(false);
            // Copied out of the slot, since slot ends with this pass of the loop while the click
            // comes later. The test thus uses the target this row was built for.
            const SSHTarget target = *slot.ssh;
            connect(login, &QPushButton::clicked, this, [this, id, target] { testLogin(id, target); });
            header->addWidget(login);
        }
        if (slot.shareURL) {
            auto *knockButton = new QPushButton(QStringLiteral("Knock"), entry);
            knockButton->setAutoDefault(false);
            connect(knockButton, &QPushButton::clicked, this, [this, id] { knock(id); });
            header->addWidget(knockButton);
            auto *mount = new QPushButton(QStringLiteral("Mount Now"), entry);
            mount->setAutoDefault(false);
            // Disabled while a mount is under way; mountingChanged queues a rebuild, which makes
            // the button afresh with the new state.
            mount->setEnabled(!monitor.mounting().contains(id));
            connect(mount, &QPushButton::clicked, this, [this, id] { model_.monitor().mountNow(id); });
            header->addWidget(mount);
        }
        entryColumn->addLayout(header);

        entryColumn->addWidget(detailLine(DiagnosticsTexts::locationLine(slot), entry));
        if (slot.shareURL)
            entryColumn->addWidget(
                detailLine(DiagnosticsTexts::shareLine(*slot.shareURL, monitor.stations().listed()), entry));
        // The line appears only for a folder with recorded failures. The next attempt is looked up
        // separately and may be missing, in which case the text is made without a time.
        if (const auto failures = monitor.mountFailures().constFind(id);
            failures != monitor.mountFailures().cend()) {
            const auto next = monitor.nextMountTry().constFind(id);
            entryColumn->addWidget(
                detailLine(DiagnosticsTexts::mountFailuresLine(failures.value(),
                                                               next == monitor.nextMountTry().cend()
                                                                   ? std::nullopt
                                                                   : std::optional<QDateTime>(next.value()),
                                                               withHundredths),
                           entry));
        }
        if (monitor.mounting().contains(id))
            entryColumn->addWidget(detailLine(QStringLiteral("mounting…"), entry));
        // Knocks and login tests share this map, one text per folder, so a newer result of either
        // kind replaces the older one.
        if (const auto result = knockResult_.constFind(id); result != knockResult_.cend())
            entryColumn->addWidget(detailLine(QStringLiteral("knock: ") + result.value(), entry));
        layout->addWidget(entry);
    }
}

void DiagnosticsTabView::buildStations() {
    QLayout *layout = stations_->layout();
    clear(layout);
    const StationBrowser &browser = model_.monitor().stations();
    // The title depends on the number of stations, so it is set at each rebuild; the constructor
    // leaves it empty.
    stations_->setTitle(DiagnosticsTexts::stationsBoxTitle(browser.listed().size()));
    if (!browser.isReady()) {
        QLabel *warning =
            plainLabel(QStringLiteral("Not browsing yet — ") + browser.notBrowsingReason(), stations_);
        warning->setObjectName(QStringLiteral("notBrowsing"));
        Tints::setTextColor(warning, Tints::orange());
        layout->addWidget(warning);
    }
    QStringList names = browser.listed().values();
    // Sorted so that rows keep a steady order between rebuilds. The order follows the listed name,
    // not the display name, and compares character codes, so "Zeta" comes before "alpha".
    std::sort(names.begin(), names.end());
    const QSet<QString> inUse = DiagnosticsTexts::stationNamesInUse(model_.settings());
    const bool withHundredths = hundredths();
    for (const QString &name : names) {
        auto *row = new QWidget(stations_);
        row->setObjectName(QStringLiteral("station:") + name);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        // Falls back to the listed name when the browser has no display name for it.
        QLabel *shown = plainLabel(browser.displayNames().value(name, name), row);
        shown->setObjectName(QStringLiteral("stationName"));
        if (inUse.contains(name))
            Tints::setRelativeFont(shown, 1.0, false, true);
        // Repeats the bold type as a property, so that code can ask the label whether the station
        // is in use without examining its font.
        shown->setProperty("inUse", inUse.contains(name));
        line->addWidget(shown);
        line->addStretch(1);
        if (const auto seen = browser.firstSeen().constFind(name); seen != browser.firstSeen().cend()) {
            QLabel *since = plainLabel(
                QStringLiteral("since ") +
                    TimeTexts::timeText(seen.value(), TimeTexts::DateStyle::omitted, withHundredths),
                row);
            Tints::setSecondary(since);
            line->addWidget(since);
        }
        layout->addWidget(row);
    }
}

void DiagnosticsTabView::buildEvents() {
    QLayout *layout = events_->layout();
    clear(layout);
    const QList<StationBrowser::Event> &events = model_.monitor().stations().events();
    if (events.isEmpty()) {
        QLabel *none = plainLabel(QStringLiteral("None yet."), events_);
        Tints::setSecondary(none);
        layout->addWidget(none);
        // Leaves after the placeholder; otherwise one row per event follows, in the order the
        // browser keeps them.
        return;
    }
    const bool withHundredths = hundredths();
    for (const StationBrowser::Event &event : events) {
        auto *row = new QWidget(events_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(
            plainLabel(TimeTexts::timeText(event.date, TimeTexts::DateStyle::omitted, withHundredths), row));
        line->addWidget(new SymbolView(event.appeared ? QStringLiteral("arrow.up.circle.fill")
                                                      : QStringLiteral("arrow.down.circle.fill"),
                                       event.appeared ? Tints::green() : Tints::red(), 13, row));
        QLabel *text = plainLabel(
            event.name + (event.appeared ? QStringLiteral(" appeared") : QStringLiteral(" left")), row);
        text->setObjectName(QStringLiteral("eventText"));
        line->addWidget(text);
        line->addStretch(1);
        layout->addWidget(row);
    }
}

void DiagnosticsTabView::knock(const SlotID &id) {
    // Puts a placeholder in the map so the row shows that something is happening; the callback
    // later overwrites it under the same id.
    knockResult_.insert(id, QStringLiteral("knocking…"));
    scheduleRebuild();
    // The answer may come after the tab is closed, so the callback holds a guarded pointer and
    // gives up when it has become null.
    QPointer<DiagnosticsTabView> self(this);
    model_.monitor().timedKnock(id, [self, id](const QString &text) {
        if (!self)
            return;
        self->knockResult_.insert(id, text);
        self->scheduleRebuild();
    });
}

void DiagnosticsTabView::testLogin(const SlotID &id, const SSHTarget &target) {
    knockResult_.insert(id, QStringLiteral("logging in…"));
    scheduleRebuild();
    QPointer<DiagnosticsTabView> self(this);
    // Prefers the check supplied with the services and otherwise uses the real SSH one. The
    // function is copied into a local, so the worker thread doesn't reach into services_.
    const std::function<SSHStation::LoginResult(const SSHTarget &)> check =
        services_.sshCheck ? services_.sshCheck
                           : [](const SSHTarget &target) { return SSHStation::check(target); };
    // Runs on its own thread because the login blocks while it waits for the other computer, and
    // the window would freeze. Everything is captured by value: the thread is detached and can
    // outlive both this call and the tab. The worker merely carries self along; it is tested and
    // used on the main thread.
    std::thread([self, id, target, check] {
        // A steady clock, so a change of the system time during the login doesn't distort the
        // measured seconds.
        const auto started = std::chrono::steady_clock::now();
        const SSHStation::LoginResult result = check(target);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const QString text = DiagnosticsTexts::loginResultText(result.message(), elapsed);
        using Kind = SSHStation::LoginResult::Kind;
        // Only the two host key results count as refused. A plain failure, such as another kind of
        // error, leaves both refused and worked false, so the model can tell the three outcomes
        // apart.
        const bool refused = result.kind() == Kind::hostKeyChanged || result.kind() == Kind::hostKeyRevoked;
        const bool worked = result.kind() == Kind::ok;
        // Posted to the application object, which lives in the main thread and exists
        // independently of the tab. The queued connection makes the lambda run there, where
        // widgets and the model may be used, and where the tab can't be destroyed between the test
        // of self and its use.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, id, target, text, refused, worked, message = result.message()] {
                if (!self)
                    return;
                self->knockResult_.insert(id, text);
                // The source's own status says what the login met, so that a refused login never
                // stands under "available".
                self->model_.noteLoginTest(id, target, refused, worked, message);
                self->scheduleRebuild();
            },
            Qt::QueuedConnection);
    }).detach();
}
