#pragma once

#include "App/MenuBar/PanelFacts.h"
#include "Copy/DiskSpace.h"
#include "Records/RunRecord.h"
#include "Settings/SlotID.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The sentences of the small windows (the menu-bar panel and the panel-size window) and the rules
// behind their buttons, as plain functions of values.
namespace PanelTexts {

// The panel's title.
inline const QString title = QStringLiteral("Kestrune");

// "Kestrune isn't set up yet. …", "Not set up yet — choose …", or empty when set up.
QString notSetUpText(SetupState state);
// The headline's tooltip: none while running; the first attention item's help or text; the
// not-set-up text while incomplete; else none.
std::optional<QString> panelHeadlineHelp(const PanelFacts &facts);
// "A is off", "A and B are off", "A, B and C are off"; none without labels.
std::optional<QString> switchedOffText(const QStringList &labels);
// The Sources section's trailing "<on> of <all> on", only when some source is off.
std::optional<QString> sourcesCountText(int switchedOn, int all);
inline const QString switchedOffHelp =
    QStringLiteral("Switched off — not backed up. Switch them on in the full window.");

// The switched-on and switched-off source ids, each in slot order.
struct SourceSplit {
    QList<SlotID> on;
    QList<SlotID> off;
};
SourceSplit splitSources(const QList<SlotID> &sourceIDs, const std::function<bool(const SlotID &)> &enabled);

// "<n> failed" when sources of the newest run failed, "stopped" for a stopped run, else none.
std::optional<QString> lastRunNote(const QList<RunRecord> &newestFirst);
// "Last: <day and time with seconds>" and " — <summary>"; none without a last run.
std::optional<QString> lastRunHelpLine(const std::optional<QDateTime> &lastRun,
                                       const std::optional<QString> &summary, const QDateTime &now,
                                       bool hundredths, const QLocale &locale = QLocale());
// The Last and Next lines' texts: "no backup yet" and "not scheduled" when absent.
QString lastText(const std::optional<QDateTime> &lastRun, const QDateTime &now,
                 const QLocale &locale = QLocale());
QString nextText(const std::optional<QDateTime> &next, const QDateTime &now,
                 const QLocale &locale = QLocale());
// The Last/Next button's tooltip.
QString backupsToolTip(const std::optional<QString> &helpLine, const std::optional<QDateTime> &next,
                       const QDateTime &now, bool hundredths, const QLocale &locale = QLocale());
inline const QString recentBackupsOpenedLine =
    QStringLiteral("recent backups opened from the panel's last/next line");

// The disk row under the destination.
struct DiskRow {
    DiskSpace::Level level = DiskSpace::Level::ok;
    QString caption;
    QString toolTip;
    QString accessibilityLabel;
};
DiskRow diskRow(const DiskSpace &space, std::optional<double> daysLeft);

// "Backup Now" or "Stop" of the action row.
struct BackupButton {
    bool isStop = false;
    QString title;
    bool enabled = true;
    std::optional<QString> toolTip;
};
BackupButton backupButton(const PanelFacts &facts);

// The admin lock's element of the action row.
enum class LockElement { none, lockNow, unlock };
LockElement lockElement(bool hasPassword, bool isUnlocked);
inline const QString lockNowHelp = QStringLiteral("Lock now — operators can then only watch and back up");
inline const QString unlockHelp = QStringLiteral("Asks for the admin password, then shows every setting");

// The full-size header button.
inline const QString fullSizeSymbol = QStringLiteral("arrow.up.left.and.arrow.down.right");
QString fullSizeHelp(bool locked);
// "full size asked for from the tray panel" (or "panel-size window"), " — locked, password first".
QString fullSizeLogLine(bool fromPanel, bool locked);

// "Set Up…" of the action row and of the not-set-up face.
inline const QString setUpActionHelp =
    QStringLiteral("Kestrune isn't set up yet. Choose where backups go and which folders to collect.");
QString setUpFaceHelp(bool locked);
QString openSetUpLogLine(const QString &from, bool locked);

// The card's flip button.
QString flipAccessibilityLabel(bool showingStatus);
QString flipToolTip(bool showingStatus);
QString flipLogLine(const QString &place, bool wasShowingStatus);

// The Quit button's tooltip.
QString quitHelp(bool hasModel, bool scheduleEnabled);

// "v" and the version with its build.
QString titleNote(const QString &versionString);

// The map shows at most eight stations.
inline constexpr int mapStationLimit = 8;
inline constexpr int panelWidth = 340;
inline constexpr int maxContentWidth = 520;

} // namespace PanelTexts
