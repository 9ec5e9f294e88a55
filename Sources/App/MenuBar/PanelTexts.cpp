/*
 * Words the small windows' titles, tooltips, notes and log lines, and settles which state each
 * button shows. The functions keep no state: the current time, the locale and the facts come in as
 * arguments, so equal input gives equal wording. Where several conditions hold at once, the order
 * of the tests decides which one is told. An absent optional means there is nothing to show, while
 * the schedule texts put a fixed phrase in its place.
 */
#include "App/MenuBar/PanelTexts.h"

#include "App/MenuBar/PanelAttention.h"
#include "Records/TimeTexts.h"

namespace PanelTexts {

QString notSetUpText(SetupState state) {
    switch (state.value()) {
    case SetupState::notSetUp:
        return QStringLiteral(
            "Kestrune isn't set up yet. Choose where backups go and which folders to collect.");
    case SetupState::noSource:
        return QStringLiteral("Not set up yet — choose a folder to collect.");
    case SetupState::noDestination:
        return QStringLiteral("Not set up yet — choose where backups go.");
    case SetupState::setUp:
        break;
    }
    return {};
}

// Tests in the same order as PanelAttention::panelHeadline, so the tooltip explains the headline
// on show. A change of order in one needs the same change in the other.
std::optional<QString> panelHeadlineHelp(const PanelFacts &facts) {
    if (facts.isRunning)
        return std::nullopt;
    const QList<PanelAttentionItem> items = PanelAttention::panelAttentionItems(facts);
    if (!items.isEmpty())
        return items.first().toolTip();
    if (facts.setupState != SetupState::setUp)
        return notSetUpText(facts.setupState);
    return std::nullopt;
}

std::optional<QString> switchedOffText(const QStringList &labels) {
    if (labels.isEmpty())
        return std::nullopt;
    if (labels.size() == 1)
        return labels.first() + QStringLiteral(" is off");
    // The last label is held back from the comma list: for A, B and C the join gives "A, B", then
    // " and C are off" follows. With two labels the join is just "A".
    return labels.mid(0, labels.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           labels.last() + QStringLiteral(" are off");
}

std::optional<QString> sourcesCountText(int switchedOn, int all) {
    // Also covers having no sources at all, so "0 of 0 on" never appears; 3 of 5 gives "3 of 5
    // on".
    if (switchedOn >= all)
        return std::nullopt;
    return QString::number(switchedOn) + QStringLiteral(" of ") + QString::number(all) +
           QStringLiteral(" on");
}

SourceSplit splitSources(const QList<SlotID> &sourceIDs, const std::function<bool(const SlotID &)> &enabled) {
    SourceSplit split;
    // The condition picks the list to append to, so each id lands in exactly one of them and input
    // order is kept. The predicate is called once per id and must not be empty.
    for (const SlotID &id : sourceIDs)
        (enabled(id) ? split.on : split.off).append(id);
    return split;
}

std::optional<QString> lastRunNote(const QList<RunRecord> &newestFirst) {
    if (newestFirst.isEmpty())
        return std::nullopt;
    // Relies on the caller's order: only the first record is looked at, and older failures don't
    // count.
    const RunRecord &newest = newestFirst.first();
    int failed = 0;
    for (const RunRecord::Source &source : newest.sources) {
        // A source counts once however many errors it has: one with 3 errors and one with a
        // failure give "2 failed".
        if (source.errors > 0 || source.failure)
            ++failed;
    }
    // Failures are told before a stop, so a stopped run with a failed source reads "1 failed".
    if (failed > 0)
        return QString::number(failed) + QStringLiteral(" failed");
    if (newest.stopped)
        return QStringLiteral("stopped");
    return std::nullopt;
}

std::optional<QString> lastRunHelpLine(const std::optional<QDateTime> &lastRun,
                                       const std::optional<QString> &summary, const QDateTime &now,
                                       bool hundredths, const QLocale &locale) {
    // Without a run the summary is dropped too, even if one was passed.
    if (!lastRun)
        return std::nullopt;
    QString line =
        QStringLiteral("Last: ") + TimeTexts::dayTimeSecondsText(*lastRun, now, hundredths, locale);
    if (summary)
        line += QStringLiteral(" — ") + *summary;
    return line;
}

QString lastText(const std::optional<QDateTime> &lastRun, const QDateTime &now, const QLocale &locale) {
    return lastRun ? TimeTexts::dayTimeText(*lastRun, now, locale) : QStringLiteral("no backup yet");
}

QString nextText(const std::optional<QDateTime> &next, const QDateTime &now, const QLocale &locale) {
    return next ? TimeTexts::dayTimeText(*next, now, locale) : QStringLiteral("not scheduled");
}

QString backupsToolTip(const std::optional<QString> &helpLine, const std::optional<QDateTime> &next,
                       const QDateTime &now, bool hundredths, const QLocale &locale) {
    QString text;
    // The line break belongs to the help line, so without a last run the tooltip starts directly
    // with "Next: ".
    if (helpLine)
        text += *helpLine + QLatin1Char('\n');
    text += QStringLiteral("Next: ") + (next ? TimeTexts::dayTimeSecondsText(*next, now, hundredths, locale)
                                             : QStringLiteral("not scheduled"));
    text += QStringLiteral("\nClick for recent backups");
    return text;
}

DiskRow diskRow(const DiskSpace &space, std::optional<double> daysLeft) {
    DiskRow row;
    row.level = space.level(DiskSpace::Thresholds{0.15, 0.05});
    QStringList parts{DiskSpace::shortText(space.free) + QStringLiteral(" free")};
    // The row's caption is kept short by dropping "about "; the tooltip below is built separately
    // from the same values.
    if (daysLeft)
        parts << DiskSpace::daysLeftText(*daysLeft).remove(QStringLiteral("about "));
    row.caption = parts.join(QStringLiteral(" · "));
    row.toolTip = diskSpaceCaption(space, daysLeft);
    row.accessibilityLabel = QStringLiteral("Disk: ") + row.toolTip;
    return row;
}

BackupButton backupButton(const PanelFacts &facts) {
    // Stop stays enabled whatever problems exist, since refusal reasons only bar a new run.
    if (facts.isRunning)
        return {true, QStringLiteral("Stop"), true, std::nullopt};
    // The refusal reasons alone decide whether the button is enabled; the setup state only selects
    // the tooltip. When the setup is incomplete its general sentence replaces the first reason.
    BackupButton button{false, QStringLiteral("Backup Now"), facts.refusalReasons.isEmpty(), std::nullopt};
    if (facts.refusalReasons.isEmpty())
        button.toolTip = QStringLiteral("Back up every switched-on source now");
    else if (facts.setupState != SetupState::setUp)
        button.toolTip = notSetUpText(facts.setupState);
    else
        button.toolTip = facts.refusalReasons.first();
    return button;
}

LockElement lockElement(bool hasPassword, bool isUnlocked) {
    // Without a password there is nothing to lock, so isUnlocked is ignored.
    if (!hasPassword)
        return LockElement::none;
    return isUnlocked ? LockElement::lockNow : LockElement::unlock;
}

QString fullSizeHelp(bool locked) {
    return locked ? QStringLiteral("Full size — needs the admin password")
                  : QStringLiteral("Full size — every setting");
}

QString fullSizeLogLine(bool fromPanel, bool locked) {
    QString line = QStringLiteral("full size asked for from the ") +
                   (fromPanel ? QStringLiteral("tray panel") : QStringLiteral("panel-size window"));
    if (locked)
        line += QStringLiteral(" — locked, password first");
    return line;
}

QString setUpFaceHelp(bool locked) {
    return locked ? QStringLiteral("Asks for the admin password, then opens the full window's Main tab")
                  : QStringLiteral("Opens the full window's Main tab");
}

QString openSetUpLogLine(const QString &from, bool locked) {
    QString line = QStringLiteral("Set Up… pressed (") + from + QStringLiteral(")");
    if (locked)
        line += QStringLiteral(" — locked, password first");
    return line;
}

QString flipAccessibilityLabel(bool showingStatus) {
    // Names the side a press will bring up, not the one showing now.
    return showingStatus ? QStringLiteral("Show station map") : QStringLiteral("Show status");
}

QString flipToolTip(bool showingStatus) {
    return showingStatus ? QStringLiteral("Turn back to the station map")
                         : QStringLiteral("Turn over: every folder's status, last and next run");
}

QString flipLogLine(const QString &place, bool wasShowingStatus) {
    // Takes the side shown before the flip; passing the new state would log the opposite
    // direction.
    return place + (wasShowingStatus ? QStringLiteral(" flipped back to the station map")
                                     : QStringLiteral(" flipped to the status"));
}

QString quitHelp(bool hasModel, bool scheduleEnabled) {
    // The promise of a daily start needs both a model and an enabled schedule.
    return hasModel && scheduleEnabled ? QStringLiteral("Quit Kestrune — the daily backup still starts it")
                                       : QStringLiteral("Quit Kestrune");
}

QString titleNote(const QString &versionString) {
    return QStringLiteral("v") + versionString;
}

} // namespace PanelTexts
