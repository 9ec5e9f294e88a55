/*
 * Shows the state of the model as a column of warnings, a status line and a progress bar. Many
 * signals from the model, its settings, labels, health, folder monitor and sending watch lead to
 * the same refresh(), which ignores what changed and reads everything again. Because that can
 * happen often, the two lists of warnings go through rebuildList(), which compares the new texts
 * with those last shown and creates widgets only when they differ.
 */
#include "UI/MainWindow/StatusArea.h"

#include "App/AppModel.h"
#include "App/VolumeFactsCache.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/BusyStatusLine.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Left inset shared by the warning rows, the status line and the bar, so that they line up.
constexpr int kLeading = 6;
} // namespace

StatusArea::StatusArea(AppModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("statusArea"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    stale_ =
        warningRow(QString(), QStringLiteral("clock.badge.exclamationmark"), Tints::red(), staleHelp, this);
    stale_->setObjectName(QStringLiteral("staleLine"));
    // The row's text label is found by its type. Another QLabel placed in warningRow() could be
    // picked up here instead.
    staleText_ = stale_->findChild<QLabel *>();
    column->addWidget(stale_);

    stations_ = new QWidget(this);
    stations_->setObjectName(QStringLiteral("stationLines"));
    auto *stationColumn = new QVBoxLayout(stations_);
    stationColumn->setContentsMargins(0, 0, 0, 0);
    stationColumn->setSpacing(3);
    column->addWidget(stations_);

    problems_ = new QWidget(this);
    problems_->setObjectName(QStringLiteral("setupProblems"));
    auto *problemColumn = new QVBoxLayout(problems_);
    problemColumn->setContentsMargins(0, 0, 0, 0);
    problemColumn->setSpacing(2);
    column->addWidget(problems_);

    busy_ = new BusyStatusLine(this);
    busy_->setObjectName(QStringLiteral("busyStatusLine"));
    busy_->label()->setObjectName(QStringLiteral("statusText"));
    Tints::setRelativeFont(busy_->label(), 0.92);
    Tints::setSecondary(busy_->label());
    busy_->setContentsMargins(kLeading, 0, 0, 0);
    column->addWidget(busy_);

    bar_ = new RunProgressBar(this);
    bar_->setObjectName(QStringLiteral("runProgressBar"));
    bar_->setContentsMargins(kLeading, 0, 0, 0);
    column->addWidget(bar_);

    // One handler without arguments serves all the signals below, whatever values they carry.
    const auto update = [this] { refresh(); };
    connect(&model_, &AppModel::isRunningChanged, this, update);
    connect(&model_, &AppModel::isPreparingChanged, this, update);
    connect(&model_, &AppModel::isSpinningChanged, this, update);
    connect(&model_, &AppModel::statusLineChanged, this, update);
    connect(&model_, &AppModel::successfulRunsChanged, this, update);
    connect(&model_, &AppModel::progressChanged, this, update);
    connect(&model_.settings(), &ArchiveSettings::slotListChanged, this, update);
    connect(&model_.labels(), &SlotLabels::labelsChanged, this, update);
    connect(&model_.labels(), &SlotLabels::defaultLabelsChanged, this, update);
    connect(&model_.health(), &BackupHealth::nowChanged, this, update);
    connect(&model_.health(), &BackupHealth::historyChanged, this, update);
    connect(&model_.settings(), &ArchiveSettings::lastSuccessfulRunChanged, this, update);
    connect(&model_.monitor(), &FolderMonitor::statusChanged, this, update);
    // The setup's problems read what the folders said on a worker, which comes after the question.
    connect(&VolumeFactsCache::shared(), &VolumeFactsCache::changed, this, update);
    // The model may have no sending watch; refresh() makes the same check and then shows no
    // station lines.
    if (SendingWatch *sending = model_.sending())
        connect(sending, &SendingWatch::stationsChanged, this, update);
    refresh();
}

// Builds one icon-and-text row, used for the single stale line as well as for the rows of both
// lists. The text is plain, so markup in a folder or station name is shown literally, and it wraps
// when the window is narrow.
QWidget *StatusArea::warningRow(const QString &text, const QString &symbol, const QColor &color,
                                const QString &help, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kLeading, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(symbol, color, 13, row), 0, Qt::AlignVCenter);
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Tints::setRelativeFont(label, 0.92, false, true);
    Tints::setTextColor(label, color);
    layout->addWidget(label, 1);
    if (!help.isEmpty())
        row->setToolTip(help);
    return row;
}

// The passed list is the memory of what the container shows, so each container needs its own and
// nothing else may change it. Going from one text to two deletes the old row and builds two new
// ones; the same texts in the same order leave the rows alone.
void StatusArea::rebuildList(QWidget *container, QStringList &shown, const QStringList &texts,
                             const QString &symbol, const QColor &color, const QString &help) {
    if (shown == texts)
        return;
    shown = texts;
    // takeAt() removes the item from the layout without deleting it, so both the row and its
    // layout item are deleted here. The widget goes first, since it is reached through the item.
    while (QLayoutItem *item = container->layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &text : texts)
        container->layout()->addWidget(warningRow(text, symbol, color, help, container));
    container->setVisible(!texts.isEmpty());
}

QStringList StatusArea::stationLines() const {
    return shownStations_;
}

QStringList StatusArea::problemLines() const {
    return shownProblems_;
}

// Also run once by the constructor, after all child widgets exist. The order of the steps matters
// little, as each part is set from the model alone.
void StatusArea::refresh() {
    const std::optional<QString> stale = model_.health().staleText();
    stale_->setVisible(stale.has_value());
    if (stale)
        staleText_->setText(*stale);

    // Late stations and folder problems share one list, with the late ones first and the same icon
    // and help for both.
    const QStringList warnings = model_.sending()
                                     ? model_.sending()->staleWarnings() + model_.sending()->folderProblems()
                                     : QStringList();
    rebuildList(stations_, shownStations_, warnings, QStringLiteral("clock.badge.exclamationmark"),
                Tints::red(), stationHelp);

    const QStringList reasons = model_.refusalReasons();
    rebuildList(problems_, shownProblems_, reasons, QStringLiteral("exclamationmark.triangle.fill"),
                Tints::orange(), QString());
    // Problem sentences can name folders the person typed; they are plain text already (QLabel
    // in plain format), and the orange list replaces the busy line.
    busy_->setVisible(reasons.isEmpty());
    // Any one of the three flags makes the line busy. It is updated even while hidden, so it is
    // current as soon as the last setup problem is gone.
    busy_->setBusy(model_.isRunning() || model_.isPreparing() || model_.isSpinning());
    // Progress text takes precedence; the general status line appears only when there is none.
    busy_->setText(model_.progressText().value_or(model_.statusLine()));
    busy_->setSuccessToken(model_.successfulRuns());

    // Stays empty unless a run is under way, and is passed on even then, so the bar does not keep
    // the fraction of a finished run.
    std::optional<double> fraction;
    if (model_.isRunning())
        fraction = TransferProgress::overallFraction(model_.progress().values());
    bar_->setFraction(fraction);
}
