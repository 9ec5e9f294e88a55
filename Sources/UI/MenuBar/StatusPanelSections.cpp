/*
 * Builds the status face once, as a column of sections, and afterwards changes only texts,
 * visibility and the source and station rows. Signals do not refresh it directly: they start a
 * zero-interval timer, so a burst ends in one refresh(), which reads the model and hands over to
 * refreshSources(), refreshStations() and refreshBackups(). Those two kinds of rows are rebuilt
 * only when their list of ids or keys changes, which is why the lists last shown are kept. The
 * Last/Next button opens the history popover, of which one at most is tracked at a time.
 */
#include "UI/MenuBar/StatusPanelSections.h"

#include "App/AppModel.h"
#include "App/MenuBar/PanelAttention.h"
#include "App/MenuBar/PanelFacts.h"
#include "App/MenuBar/PanelTexts.h"
#include "Platform/FileRevealer.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "RemoteStation/SendingStations.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/DiskSpace/DiskSpaceGauge.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/MenuBarPanelSection.h"
#include "UI/MenuBar/PanelAttentionList.h"
#include "UI/MenuBar/PanelFolderRow.h"
#include "UI/MenuBar/PanelStyle.h"
#include "UI/RecentRuns/RecentRunsPopover.h"
#include "UI/RemoteStation/SendingStationPanelRow.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A button that is only its content: the Last/Next lines take clicks on their whole rectangle.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget *parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    // The labels inside decide the size through their layout. Until a layout is set, the invalid
    // QSize() tells Qt that there is no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves painting pure virtual, so this override is required. It draws nothing
    // because the child labels paint themselves.
    void paintEvent(QPaintEvent *) override {}
};

QLabel *fixedWidthLabel(const QString &text, QWidget *parent) {
    auto *label = PanelStyle::label(text, parent);
    // The same width for "Last" and "Next" lines up the texts beside them: with the row spacing of
    // 8, both start at 36 + 8 = 44.
    label->setFixedWidth(36);
    Tints::setSecondary(label);
    return label;
}

} // namespace

// The order of addWidget() calls is the order on screen. Every widget that refresh() touches
// without a null check must exist before the call at the end; only sourcesCount_ is made later, on
// demand.
StatusPanelSections::StatusPanelSections(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("StatusPanelSections"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    attention_ = new PanelAttentionList(this);
    column->addWidget(attention_);

    // Symbol and text share one widget so that refresh() can hide both with a single call.
    notSetUpRow_ = new QWidget(this);
    auto *notSetUpLine = new QHBoxLayout(notSetUpRow_);
    notSetUpLine->setContentsMargins(0, 0, 0, 0);
    notSetUpLine->setSpacing(5);
    notSetUpLine->addWidget(
        new SymbolView(QStringLiteral("questionmark.circle"), Tints::secondary(palette()), 13, notSetUpRow_),
        0, Qt::AlignTop);
    notSetUp_ = PanelStyle::label(QString(), notSetUpRow_);
    notSetUp_->setObjectName(QStringLiteral("notSetUpLabel"));
    notSetUp_->setWordWrap(true);
    PanelStyle::callout(notSetUp_);
    Tints::setSecondary(notSetUp_);
    // The stretch gives the text all the width beside the symbol, which is the width it wraps at.
    notSetUpLine->addWidget(notSetUp_, 1);
    column->addWidget(notSetUpRow_);

    makeDestinationSection();
    column->addWidget(destination_);

    sources_ = new MenuBarPanelSection(QStringLiteral("Sources"), true, nullptr, std::nullopt, this);
    sources_->setObjectName(QStringLiteral("section:Sources"));
    column->addWidget(sources_);
    switchedOff_ = PanelStyle::label(QString(), this);
    switchedOff_->setObjectName(QStringLiteral("switchedOffCaption"));
    switchedOff_->setWordWrap(true);
    // Limits the wrapped caption to about two lines: a line spacing of 16 gives 16 * 2 + 2 = 34
    // pixels.
    switchedOff_->setMaximumHeight(switchedOff_->fontMetrics().lineSpacing() * 2 + 2);
    PanelStyle::caption(switchedOff_);
    Tints::setSecondary(switchedOff_);
    switchedOff_->setToolTip(PanelTexts::switchedOffHelp);
    // Takes 6 off the column's spacing of 12, so the caption sits closer to the Sources section
    // than the sections sit to each other.
    column->addSpacing(-6);
    column->addWidget(switchedOff_);

    makeRunningSection();
    column->addWidget(running_);

    stations_ =
        new MenuBarPanelSection(QStringLiteral("Stations sending here"), true, nullptr, std::nullopt, this);
    stations_->setObjectName(QStringLiteral("section:Stations sending here"));
    column->addWidget(stations_);

    makeBackupsSection();
    column->addWidget(backups_);
    // Takes up the spare height, so the sections stay together at the top when the widget is
    // taller than they need.
    column->addStretch(1);

    // A single shot with interval 0 fires when control is back in the event loop, after the code
    // that emitted the signals has finished its changes.
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(0);
    connect(&refreshTimer_, &QTimer::timeout, this, &StatusPanelSections::refresh);
    const auto later = [this] { scheduleRefresh(); };
    connect(&model, &AppModel::isRunningChanged, this, later);
    connect(&model, &AppModel::statusLineChanged, this, later);
    connect(&model, &AppModel::progressChanged, this, later);
    connect(&model, &AppModel::repeatTimerChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::slotListChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::lastRunChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::lastRunSummaryChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::nextScheduledRunChanged, this, later);
    connect(&model.settings(), &ArchiveSettings::scheduleEnabledChanged, this, later);
    connect(&model.labels(), &SlotLabels::labelsChanged, this, later);
    connect(&model.labels(), &SlotLabels::defaultLabelsChanged, this, later);
    connect(&model.monitor(), &FolderMonitor::statusChanged, this, later);
    connect(&model.health(), &BackupHealth::spaceChanged, this, later);
    connect(&model.health(), &BackupHealth::historyChanged, this, later);
    connect(&model.health(), &BackupHealth::nowChanged, this, later);
    connect(&model.health().history(), &HistoryStoreBase::recordsChanged, this, later);
    // The model may have no sending watch. The Stations section then gets an empty list and stays
    // hidden.
    if (SendingWatch *sending = model.sending())
        connect(sending, &SendingWatch::stationsChanged, this, later);
    // Only this key matters here, because refreshBackups() asks the environment for
    // showHundredths(). Changes to other keys cause no refresh.
    if (const auto &defaults = MenuBarEnvironment::shared().defaults)
        connect(defaults.get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key == QLatin1String("showHundredths"))
                scheduleRefresh();
        });
    // Called directly rather than through the timer, so the widget has its texts and visibility
    // before it is first shown.
    refresh();
}

// The destination folder, its disk space and the kept copies on it.
void StatusPanelSections::makeDestinationSection() {
    destination_ = new MenuBarPanelSection(QStringLiteral("Destination"), true, nullptr, std::nullopt, this);
    destination_->setObjectName(QStringLiteral("section:Destination"));
    destination_->addRow(new PanelFolderRow(model_, SlotID::destination()));
    // Kept as a member because it must disappear together with the disk row; otherwise a line
    // would be left under the folder with nothing below it.
    diskDivider_ = new MenuBarPanelBoxDivider();
    destination_->addRow(diskDivider_);
    diskRow_ = new QWidget();
    diskRow_->setObjectName(QStringLiteral("diskRow"));
    auto *diskLine = new QHBoxLayout(diskRow_);
    diskLine->setContentsMargins(0, 0, 0, 0);
    diskLine->setSpacing(10);
    gauge_ = new DiskSpaceGauge(diskRow_);
    // With stretch 1 against 0 for the caption, the gauge takes the width that the caption leaves.
    diskLine->addWidget(gauge_, 1);
    diskCaption_ = PanelStyle::label(QString(), diskRow_);
    diskCaption_->setObjectName(QStringLiteral("diskCaption"));
    PanelStyle::caption(diskCaption_);
    diskLine->addWidget(diskCaption_, 0);
    destination_->addRow(diskRow_);
    // What stations' replaced files take of that disk, and where they are.
    keptFiles_ = PanelStyle::label(QString(), nullptr);
    keptFiles_->setObjectName(QStringLiteral("keptFiles"));
    keptFiles_->setWordWrap(true);
    // Lets the user select and copy the text, which says where the files are.
    keptFiles_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    PanelStyle::caption(keptFiles_);
    // Hidden explicitly while it has no parent, so that adding it to the section does not show it
    // empty. refresh() shows it once there is a text.
    keptFiles_->hide();
    destination_->addRow(keptFiles_);
}

// What the running backup is doing, with its progress.
void StatusPanelSections::makeRunningSection() {
    running_ = new MenuBarPanelSection(QStringLiteral("Backing up"), true, nullptr, std::nullopt, this);
    running_->setObjectName(QStringLiteral("section:Backing up"));
    // Text and bar share one body, so they form a single row of the section with their own spacing
    // of 6.
    auto *runningBody = new QWidget();
    auto *runningColumn = new QVBoxLayout(runningBody);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    runningColumn->setSpacing(6);
    runningText_ = PanelStyle::label(QString(), runningBody);
    runningText_->setObjectName(QStringLiteral("runningText"));
    runningText_->setWordWrap(true);
    // Room for about three lines: a line spacing of 16 gives 16 * 3 + 4 = 52 pixels. Long progress
    // texts therefore cannot keep pushing the sections below further down.
    runningText_->setMaximumHeight(runningText_->fontMetrics().lineSpacing() * 3 + 4);
    PanelStyle::callout(runningText_);
    runningColumn->addWidget(runningText_);
    progressBar_ = new RunProgressBar(runningBody);
    runningColumn->addWidget(progressBar_);
    running_->addRow(runningBody);
}

// The last and the next backup, one button that opens the history.
void StatusPanelSections::makeBackupsSection() {
    backups_ = new MenuBarPanelSection(QStringLiteral("Backups"), true, nullptr, std::nullopt, this);
    backups_->setObjectName(QStringLiteral("section:Backups"));
    backupsButton_ = new PlainButton(nullptr);
    backupsButton_->setObjectName(QStringLiteral("backupsButton"));
    auto *lines = new QVBoxLayout(backupsButton_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    // Made without a parent, since addLayout() below takes ownership. The labels name the button
    // as their parent from the start.
    auto *lastRow = new QHBoxLayout();
    lastRow->setSpacing(8);
    lastRow->addWidget(fixedWidthLabel(QStringLiteral("Last"), backupsButton_));
    lastText_ = PanelStyle::label(QString(), backupsButton_);
    lastText_->setObjectName(QStringLiteral("lastText"));
    lastRow->addWidget(lastText_);
    lastNote_ = PanelStyle::label(QString(), backupsButton_);
    lastNote_->setObjectName(QStringLiteral("lastNote"));
    Tints::setTextColor(lastNote_, Tints::orange());
    lastRow->addWidget(lastNote_);
    // The stretch keeps text and note at the left instead of spreading them over the width.
    lastRow->addStretch(1);
    lines->addLayout(lastRow);
    lines->addWidget(new MenuBarPanelBoxDivider(backupsButton_));
    auto *nextRow = new QHBoxLayout();
    nextRow->setSpacing(8);
    nextRow->addWidget(fixedWidthLabel(QStringLiteral("Next"), backupsButton_));
    nextText_ = PanelStyle::label(QString(), backupsButton_);
    nextText_->setObjectName(QStringLiteral("nextText"));
    nextRow->addWidget(nextText_);
    nextRow->addStretch(1);
    lines->addLayout(nextRow);
    // Has to come after both rows are filled, as it styles every label found inside the button,
    // "Last" and "Next" included. Making the labels transparent to the mouse lets a press on the
    // text reach the button underneath.
    for (QLabel *label : backupsButton_->findChildren<QLabel *>()) {
        PanelStyle::callout(label);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(backupsButton_, &QAbstractButton::clicked, this, &StatusPanelSections::openHistory);
    backups_->addRow(backupsButton_);
}

// Starting a timer that is already running restarts it, so ten signals in one pass of the event
// loop lead to one refresh.
void StatusPanelSections::scheduleRefresh() {
    refreshTimer_.start();
}

// Keeps the order of the rows on screen and passes over widgets that are not folder rows.
QList<PanelFolderRow *> StatusPanelSections::sourceRows() const {
    QList<PanelFolderRow *> rows;
    for (QWidget *row : sources_->rows()) {
        if (auto *folder = qobject_cast<PanelFolderRow *>(row))
            rows << folder;
    }
    return rows;
}

// The attention list and the setup note are fed from one PanelFacts, so they cannot disagree
// within a refresh. It can be called at any time after construction and does not stop a pending
// timer, which then merely refreshes again.
void StatusPanelSections::refresh() {
    const PanelFacts facts = PanelFacts::of(model_);
    attention_->setItems(PanelAttention::panelAttentionItems(facts));
    const bool incomplete = facts.setupState != SetupState::setUp;
    notSetUpRow_->setVisible(incomplete);
    notSetUp_->setText(PanelTexts::notSetUpText(facts.setupState));

    const std::optional<DiskSpace> &space = model_.health().space();
    diskDivider_->setVisible(space.has_value());
    diskRow_->setVisible(space.has_value());
    // Without a known disk space the row keeps its old values, which do not show because it is
    // hidden above.
    if (space) {
        const std::optional<double> days = model_.health().daysUntilFull();
        const PanelTexts::DiskRow row = PanelTexts::diskRow(*space, days);
        gauge_->setValues(*space, days, DiskSpace::Thresholds{0.15, 0.05}, DiskSpaceGauge::Style::fullBar);
        diskCaption_->setText(row.caption);
        // The caption takes the gauge's colour for the level worked out with the row, so it
        // changes colour along with its text.
        Tints::setTextColor(diskCaption_, DiskSpaceGauge::levelColor(row.level, palette()));
        PlainText::setToolTip(diskRow_, row.toolTip);
        diskRow_->setAccessibleName(row.accessibilityLabel);
    }
    const std::optional<QString> kept = model_.health().keptFilesText();
    keptFiles_->setText(kept.value_or(QString()));
    // Needs both: a text about kept files stays hidden while the disk space is unknown, as the
    // disk row above it is hidden too.
    keptFiles_->setVisible(space.has_value() && kept.has_value());

    refreshSources();

    running_->setVisible(model_.isRunning());
    // Between runs the text and the bar are left as they were inside the hidden section. During a
    // run the status line stands in while there is no progress text.
    if (model_.isRunning()) {
        runningText_->setText(model_.progressText().value_or(model_.statusLine()));
        progressBar_->setFraction(TransferProgress::overallFraction(model_.progress().values()));
    }
    refreshStations();
    refreshBackups();
}

// Rows are compared by the ids of the enabled sources, in order. With A, B and C and B switched
// off, A and C are shown; switching B on changes the list and rebuilds the rows, while a new label
// for A leaves them in place.
void StatusPanelSections::refreshSources() {
    const ArchiveSettings &settings = model_.settings();
    const QList<SlotID> all = settings.sourceIDs();
    const PanelTexts::SourceSplit split =
        PanelTexts::splitSources(all, [&settings](const SlotID &id) { return settings.slot(id).enabled; });
    QStringList shown;
    for (const SlotID &id : split.on)
        shown << id.raw;
    // On the first refresh with no enabled source both lists are empty, so there is rightly
    // nothing to clear or add.
    if (shown != shownSources_) {
        shownSources_ = shown;
        sources_->clearRows();
        bool first = true;
        for (const SlotID &id : split.on) {
            // Dividers go between rows only: three sources get two.
            if (!first)
                sources_->addDivider();
            first = false;
            sources_->addRow(new PanelFolderRow(model_, id));
        }
    }
    // With every source off there are no rows, so the box is hidden rather than left as an empty
    // frame. The section's title stays.
    sources_->setBoxed(!split.on.isEmpty());
    sources_->box()->setVisible(!split.on.isEmpty());
    const std::optional<QString> count = PanelTexts::sourcesCountText(int(split.on.size()), int(all.size()));
    if (count) {
        // The label is made when a count is first needed, then reused with a new text.
        if (!sourcesCount_) {
            sourcesCount_ = PanelStyle::label(QString(), nullptr);
            sourcesCount_->setObjectName(QStringLiteral("sourcesCount"));
            PanelStyle::caption(sourcesCount_);
            Tints::setSecondary(sourcesCount_);
            sources_->setTrailing(sourcesCount_);
        }
        sourcesCount_->setText(*count);
    } else if (sourcesCount_) {
        sources_->setTrailing(nullptr);
        // Forgotten along with its removal, so sourcesCount() returns null and the next count
        // makes a new label.
        sourcesCount_ = nullptr;
    }
    QStringList offLabels;
    for (const SlotID &id : split.off)
        offLabels << model_.labels().shortLabel(id);
    const std::optional<QString> off = PanelTexts::switchedOffText(offLabels);
    switchedOff_->setVisible(off.has_value());
    switchedOff_->setText(off.value_or(QString()));
}

// The cast gives null when there is no watch or it is of another class. Both cases count as an
// empty list, which hides the section.
void StatusPanelSections::refreshStations() {
    auto *sending = qobject_cast<SendingStations *>(model_.sending());
    const QList<SendingStations::Station> list =
        sending ? sending->stations() : QList<SendingStations::Station>();
    stations_->setVisible(!list.isEmpty());
    QStringList keys;
    for (const SendingStations::Station &station : list)
        keys << station.key;
    const QDateTime now = MenuBarEnvironment::shared().now();
    // Only a station that comes, goes or changes its place rebuilds the rows. Progress within the
    // same stations takes the path below, which keeps the widgets.
    if (keys != shownStations_) {
        shownStations_ = keys;
        stations_->clearRows();
        bool first = true;
        for (const SendingStations::Station &station : list) {
            if (!first)
                stations_->addDivider();
            first = false;
            // The closure holds its own shared pointer, so the revealer lives at least as long as
            // the row that may call it.
            std::shared_ptr<FileRevealer> revealer = MenuBarEnvironment::shared().revealer;
            auto *row = new SendingStationPanelRow(station, MenuBarEnvironment::shared().reduceMotion(),
                                                   [revealer](const QString &path) {
                                                       if (revealer)
                                                           revealer->reveal(path);
                                                   });
            row->setObjectName(QStringLiteral("station:") + station.key);
            stations_->addRow(row);
        }
        // The new rows were just made from these same stations, so updating them again is not
        // needed.
        return;
    }
    // Advances on station rows only, so dividers do not shift the match: a row, a divider and a
    // row get list[0] and list[1]. The equal keys checked above guarantee that row and station
    // belong together.
    int index = 0;
    for (QWidget *widget : stations_->rows()) {
        if (auto *row = qobject_cast<SendingStationPanelRow *>(widget); row && index < list.size())
            row->setStation(list[index++], now);
    }
}

void StatusPanelSections::refreshBackups() {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    // Read once, so that both lines and the tooltip are worded for the same moment.
    const QDateTime now = environment.now();
    const bool hundredths = environment.showHundredths();
    const std::optional<QDateTime> &last = model_.settings().lastRun();
    const std::optional<QDateTime> next = model_.nextRunDate();
    lastText_->setText(PanelTexts::lastText(last, now));
    const std::optional<QString> note = PanelTexts::lastRunNote(model_.health().history().records());
    lastNote_->setVisible(note.has_value());
    lastNote_->setText(note.value_or(QString()));
    nextText_->setText(PanelTexts::nextText(next, now));
    // The unescaped text is kept for backupsToolTip(), while the widget gets it through PlainText.
    backupsHelp_ = PanelTexts::backupsToolTip(
        PanelTexts::lastRunHelpLine(last, model_.settings().lastRunSummary(), now, hundredths), next, now,
        hundredths);
    PlainText::setToolTip(backupsButton_, backupsHelp_);
}

// The downcast holds because openHistory() alone stores a widget here, and it is a
// RecentRunsPopover. With no popover the result is null.
RecentRunsPopover *StatusPanelSections::historyPopover() const {
    return static_cast<RecentRunsPopover *>(history_.data());
}

// Every press is logged, but while a popover is open the second press makes no other.
void StatusPanelSections::openHistory() {
    Log::shared().info(QStringLiteral("ui"), PanelTexts::recentBackupsOpenedLine);
    if (history_)
        return;
    auto *popover = new RecentRunsPopover(model_, backupsButton_);
    // Stored before present(), so the popover already counts as showing while it opens, and a
    // close from then on clears the pointer.
    history_ = popover;
    // Clears the pointer on closing, without waiting for the widget to be deleted, so the next
    // press can open a new popover at once.
    popover->setOnClose([this] { history_ = nullptr; });
    popover->present();
}
