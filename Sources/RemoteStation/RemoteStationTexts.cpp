/*
 * Makes the words, tints and button states that show a Remote Station's condition, and reads the
 * error text of ssh and rsync to tell how a send ended. The functions work from their arguments
 * and keep no changing state between calls. remoteHeadline is the centre: it picks the one thing
 * that needs attention, and the tool tip, send button, status line and panel header build on it
 * after first ruling out a running send. The checks on rsync's output need the text as it came,
 * before withoutPlacingLines takes out the lines they look for.
 */
#include "RemoteStation/RemoteStationTexts.h"

#include "Copy/ReceivePlacingLines.h"

#include "Records/TimeTexts.h"

#include <QRegularExpression>

#include <algorithm>

namespace RemoteStationTexts {

namespace {

using Link = RemoteStationModel::Link;
using Phase = RemoteStationModel::Phase;

const QString kNoBackupStation = QStringLiteral("No Backup Station chosen yet — Send To ▸ Set Up…");
const QString kNoFolder = QStringLiteral("No folder to send — add one on the Main tab");

// False for an empty list too, so having no folders and having them all switched off are treated
// alike.
bool anyFolderOn(const RemoteStationSettings &settings) {
    return std::any_of(settings.folders.cbegin(), settings.folders.cend(),
                       [](const SendFolder &folder) { return folder.enabled; });
}

// Appends a path component the way paths are joined: exactly one "/" between the two.
QString appendingComponent(const QString &base, const QString &component) {
    // Without this an empty base would give "/name", an absolute path, in place of "name".
    if (base.isEmpty())
        return component;
    if (base.endsWith(QLatin1Char('/')))
        return base + component;
    return base + QLatin1Char('/') + component;
}

} // namespace

// Shortens ssh's output to one line fit for a status text. "Warning: x", a line break and "ssh:
// connect to host nas port 22: Connection refused" become "port 22 refused". Lines that match none
// of the patterns are kept in their own words.
QString sshCause(const QString &text) {
    // ssh's warnings run to the end of their line ("Warning: Identity file … not accessible: …").
    static const QRegularExpression warning(QStringLiteral("Warning: [^\\n]*(\\n|$)"));
    static const QRegularExpression refused(
        QStringLiteral("ssh: connect to host \\S+ port (\\d+): Connection refused"));
    static const QRegularExpression noAnswer(
        QStringLiteral("ssh: connect to host \\S+ port (\\d+): (Connection timed out|"
                       "Operation timed out|No route to host|Network is unreachable)"));
    QString cause = text;
    // The match takes the line break along with the warning, so the line after it stays whole.
    cause.remove(warning);
    cause.replace(refused, QStringLiteral("port \\1 refused"));
    cause.replace(noAnswer, QStringLiteral("port \\1 not answering"));
    // ssh's lines become one, each still told from the next.
    static const QString ownEnds = QStringLiteral(".;:!?,");
    QString joined;
    for (const QString &line : cause.split(QLatin1Char('\n'))) {
        const QString part = line.trimmed();
        if (part.isEmpty())
            continue;
        // The separator depends on how the text so far ends: "a." and "b" give "a. b", while "a"
        // and "b" give "a; b".
        if (!joined.isEmpty())
            joined += ownEnds.contains(joined.back()) ? QStringLiteral(" ") : QStringLiteral("; ");
        joined += part;
    }
    // When the text held nothing but warnings, they are all there is to show, so the trimmed
    // original comes back. The result is empty only for blank input.
    return joined.isEmpty() ? text.trimmed() : joined;
}

QString hostKeyChangedText(const QString &host) {
    return QStringLiteral("NOT THE SAME COMPUTER: a different machine answers to ") + host +
           QStringLiteral(" — if it was set up anew, check its fingerprint, then press Change… and log in: "
                          "the sheet shows both keys, and Replace the Recorded Key takes the new one on "
                          "your word");
}

QString hostKeyRevokedText(const QString &host) {
    return QStringLiteral("REVOKED HOST KEY: ") + host +
           QStringLiteral(" shows a host key that this station’s record marks as revoked, so it is never "
                          "trusted and nothing is sent — that computer needs a new host key (or, if it was "
                          "marked by mistake, the “@revoked” line has to go from the record)");
}

QString stoppedAnsweringText(const QString &displayName, double idleSeconds) {
    // QString::number drops trailing zeros from a double, so 30.0 reads "30 s" and 2.5 reads "2.5
    // s".
    return displayName + QStringLiteral(" stopped answering: nothing moved for ") +
           QString::number(idleSeconds) +
           QStringLiteral(" s, so the send was ended; the next send goes on from where this one stopped");
}

QString connectionSilentText(const QString &displayName, double seconds) {
    return displayName + QStringLiteral(" stopped answering: the connection to it gave no answer for ") +
           QString::number(seconds) +
           QStringLiteral(" s, so the send was ended; the next send goes on from where this one stopped");
}

QString connectionLostText(const QString &displayName, int rsyncStatus) {
    // The arg call binds to the last literal alone, before the parts are joined, so a "%1" inside
    // the display name is left as it is. The other texts with an rsync exit are built the same
    // way.
    return QStringLiteral("the connection to ") + displayName +
           QStringLiteral(" was lost in the middle of the send (rsync exit %1), so what it hadn’t confirmed "
                          "stays here; the next send goes on from where this one stopped")
               .arg(rsyncStatus);
}

// True when the output tells that placing began and nowhere that it was done. A done line settles
// it wherever it stands, even before a begun line. Only whole lines count, apart from white space
// around them.
bool receiveEndedWhilePlacing(const QString &rsyncError) {
    bool begun = false;
    for (const QString &line : rsyncError.split(QLatin1Char('\n'))) {
        const QString said = line.trimmed();
        if (said == QLatin1String(ReceivePlacingLines::done))
            return false;
        begun = begun || said == QLatin1String(ReceivePlacingLines::begun);
    }
    return begun;
}

// Compares the trimmed line but keeps the original, so indentation and blank lines of the
// remaining output survive. Run receiveEndedWhilePlacing and placingDoneTold on the text before
// this: afterwards both give false.
QString withoutPlacingLines(const QString &rsyncError) {
    QStringList kept;
    for (const QString &line : rsyncError.split(QLatin1Char('\n'))) {
        const QString said = line.trimmed();
        if (said != QLatin1String(ReceivePlacingLines::begun) &&
            said != QLatin1String(ReceivePlacingLines::done))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

QString receiveEndedText(const QString &displayName, int rsyncStatus) {
    return QStringLiteral("the receive on ") + displayName +
           QStringLiteral(" ended before it placed everything it was sent (rsync exit %1): nothing is lost — "
                          "what it had not placed stays here, and the next send sends it again")
               .arg(rsyncStatus);
}

// Asks for the done line alone, with no begun line needed. If this and receiveEndedWhilePlacing
// are both false, the output told of no placing at all.
bool placingDoneTold(const QString &rsyncError) {
    for (const QString &line : rsyncError.split(QLatin1Char('\n'))) {
        if (line.trimmed() == QLatin1String(ReceivePlacingLines::done))
            return true;
    }
    return false;
}

QString receiveEndedAfterPlacingText(const QString &displayName, int rsyncStatus) {
    return QStringLiteral("the receive on ") + displayName +
           QStringLiteral(" ended after it had placed what it was sent (rsync exit %1)").arg(rsyncStatus);
}

bool receiveEndedBySignal(int rsyncStatus, const QString &rsyncError) {
    // rsync's exit for a signal (20), or through ssh the exit of the receive program a signal ended there
    // (128 and the signal's number), with a line of the far side's rsync telling of the signal it met: a
    // signal to this side's own rsync names its sender.
    constexpr int signalled = 20;
    // The range is 129 to 192, for signals 1 to 64: an exit of 143 is 128 + 15, a SIGTERM. A
    // status of 128 itself, or of 255, doesn't count.
    const bool bySignal = rsyncStatus == signalled || (rsyncStatus > 128 && rsyncStatus < 128 + 65);
    if (!bySignal)
        return false;
    for (const QString &line : rsyncError.split(QLatin1Char('\n'))) {
        // The status alone isn't enough: 143 without a "(code 20)" line from the far side gives
        // false. The bracket in "[sender" is left open on purpose of matching, since rsync writes
        // more after the word before closing it.
        if (line.contains(QLatin1String("(code 20)")) && !line.contains(QLatin1String("[sender")))
            return true;
    }
    return false;
}

QString receiveEndedBeforeTheEndText(const QString &displayName, int rsyncStatus) {
    return QStringLiteral("the receive on ") + displayName +
           QStringLiteral(" ended before the send finished (rsync exit %1): nothing is lost — the photos it "
                          "hadn’t confirmed stay here, and the next send sends them again")
               .arg(rsyncStatus);
}

QString keyNotAcceptedText(const QString &displayName) {
    return displayName +
           QStringLiteral(" doesn’t accept this station’s key — press Change… and log in again");
}

QString hostKeyNotRecordedText(const QString &host, const QString &displayName,
                               const QString &knownHostsPath) {
    return QStringLiteral("The host key of ") + host + QStringLiteral(" isn’t on record in “") +
           knownHostsPath + QStringLiteral("”, so ") + displayName +
           QStringLiteral(" isn’t trusted and nothing was sent — press Change… and log in: the sheet shows "
                          "its fingerprint and records the key on your word (if it can’t be recorded, make "
                          "the file and its folder this account’s and writable again)");
}

LinkStatus linkStatusText(const Link &link) {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. The return after the switch covers a value outside the enumerators.
    switch (link.kind) {
    case Link::Kind::unknown:
        return {Tint::gray, QStringLiteral("Not checked yet")};
    case Link::Kind::notPaired:
        return {Tint::gray, QStringLiteral("No Backup Station chosen yet")};
    case Link::Kind::checking:
        return {Tint::yellow, QStringLiteral("Checking…")};
    case Link::Kind::online:
        return {Tint::green, QStringLiteral("Online — it accepts this station")};
    case Link::Kind::keyRefused:
        return {Tint::red,
                QStringLiteral("It no longer accepts this station — press Change… and log in again")};
    case Link::Kind::offline:
        return {Tint::red, link.text.isEmpty() ? QStringLiteral("Not reachable") : sshCause(link.text)};
    }
    return {Tint::gray, QString()};
}

// Shows where a folder will land. With root "/photos", arrival name "Mac" and display name "Box"
// it gives "Box: /photos/Mac". Without a root, the station's name stands in its place: with the
// name "Store", "Box: Store/Mac".
QString arrivalText(const RemoteStationSettings &settings, const SendFolder &folder) {
    if (!settings.backupStation)
        return QStringLiteral("(choose a Backup Station first)");
    const BackupStationTarget &target = *settings.backupStation;
    const QString base = target.remoteRoot.isEmpty() ? target.stationName : target.remoteRoot;
    // An empty arrival name counts as none, as it does in folderName: the folder's contents go
    // straight into the base.
    const QString place =
        folder.arrivesAs && !folder.arrivesAs->isEmpty() ? appendingComponent(base, *folder.arrivesAs) : base;
    return target.displayName + QStringLiteral(": ") + place;
}

QString arrivalText(const RemoteStationModel &model, const SendFolder &folder) {
    return arrivalText(model.settings(), folder);
}

// Gives the first thing that needs attention, or nothing when all is well. The order sets the
// priority: no pairing, then a failed send, then a bad link, then no folder switched on. A failed
// send thus hides an offline link. A running send isn't considered here, so callers that show one
// test isSending first.
std::optional<QString> remoteHeadline(const RemoteStationSettings &settings, const Phase &phase,
                                      const Link &link) {
    if (!settings.backupStation)
        return kNoBackupStation;
    if (phase.kind == Phase::Kind::failed)
        return QStringLiteral("Last send failed: ") + sshCause(phase.text);
    switch (link.kind) {
    // A link not yet checked, or being checked, is treated as online, so a routine check doesn't
    // flash up as a problem.
    case Link::Kind::unknown:
    case Link::Kind::checking:
    case Link::Kind::online:
        if (anyFolderOn(settings))
            return std::nullopt;
        return kNoFolder;
    case Link::Kind::notPaired:
    case Link::Kind::keyRefused:
    case Link::Kind::offline:
        return linkStatusText(link).text;
    }
    return std::nullopt;
}

std::optional<QString> remoteHeadline(const RemoteStationModel &model) {
    return remoteHeadline(model.settings(), model.phase(), model.link());
}

QString trayToolTip(const RemoteStationSettings &settings, const Phase &phase, const Link &link) {
    if (isSending(phase))
        return QStringLiteral("Kestrune — sending…");
    if (const std::optional<QString> headline = remoteHeadline(settings, phase, link))
        return QStringLiteral("Kestrune — ") + *headline;
    return QStringLiteral("Kestrune");
}

// The same moment serves for wording both times and for finding the next send. Default settings
// give "Nothing sent yet · Next: not scheduled"; a stored time outside the clock's range also
// reads as not scheduled.
QString lastAndNextSendText(const RemoteStationSettings &settings, const QDateTime &now,
                            const QTimeZone &zone) {
    QString text = settings.lastSent
                       ? QStringLiteral("Last sent: ") + TimeTexts::dayTimeText(*settings.lastSent, now)
                       : QStringLiteral("Nothing sent yet");
    text += QStringLiteral(" · Next: ");
    const std::optional<QDateTime> next = settings.nextSend(now, zone);
    text += next ? TimeTexts::dayTimeText(*next, now) : QStringLiteral("not scheduled");
    return text;
}

// The link isn't looked at: a station last seen offline can still be tried.
bool canSend(const RemoteStationSettings &settings) {
    return settings.backupStation.has_value() && anyFolderOn(settings);
}

bool isSending(const Phase &phase) {
    return phase.kind == Phase::Kind::sending;
}

// Works on the text alone, without touching the disk. "/Volumes/Card/" gives "Card", "/" stays
// "/", and an empty path gives an empty name.
QString lastComponent(const QString &path) {
    QString trimmed = path;
    // Stopping at one character keeps the root: "//" is cut to "/" and not to nothing.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is the name.
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString folderName(const SendFolder &folder) {
    if (folder.arrivesAs && !folder.arrivesAs->isEmpty())
        return *folder.arrivesAs;
    return lastComponent(folder.path);
}

// Makes typed text usable as a single path component, or gives nothing when no name is left. "
// 2024/05: raw " becomes "2024-05- raw".
std::optional<QString> normalizedArrivalName(const QString &text) {
    QString name = text;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    name = name.trimmed();
    // Tested after trimming, so " .. " is caught too. As a path component "." would mean the base
    // folder itself and ".." its parent. "../x" has already become "..-x" and passes as an
    // ordinary name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

QString folderRowText(const BackupStationTarget &target) {
    return target.remoteRoot.isEmpty() ? QStringLiteral("(not chosen)") : target.remoteRoot;
}

QString asRowText(const BackupStationTarget &target) {
    return QStringLiteral("“") + target.stationName + QStringLiteral("”  ·  logs in as ") + target.user +
           QLatin1Char('@') + target.host;
}

QString enabledChangeLine(const SendFolder &folder, bool on) {
    return QStringLiteral("remote: send ") + folderName(folder) +
           (on ? QStringLiteral(" on") : QStringLiteral(" off"));
}

// The folder is named by its path and not by folderName, because the arrival name is the very
// thing that changes. An empty name that is present would read "in a folder named " with nothing
// after it; normalizedArrivalName gives no such name.
QString arrivalChangeLine(const SendFolder &folder, const std::optional<QString> &name) {
    return QStringLiteral("remote: ") + lastComponent(folder.path) + QStringLiteral(" arrives ") +
           (name ? QStringLiteral("in a folder named ") + *name
                 : QStringLiteral("straight into the Backup Station folder"));
}

QString olderThanChangeLine(qint64 minutes) {
    return QStringLiteral("remote: send files older than ") + QString::number(minutes) +
           QStringLiteral(" minutes");
}

QString deleteEnabledChangeLine(bool on, qint64 days) {
    return QStringLiteral("remote: delete after sending ") +
           (on ? QStringLiteral("on, after ") + QString::number(days) + QStringLiteral(" days")
               : QStringLiteral("off"));
}

QString deleteAfterChangeLine(qint64 days) {
    return QStringLiteral("remote: delete after ") + QString::number(days) + QStringLiteral(" days");
}

// While sending, the button is an enabled Stop, whatever canSend says. Otherwise the headline
// becomes its help text, which tells why it is disabled when no station is chosen. The values fill
// SendButtonForm by position, so a change in the order of its fields has to be carried over here
// and in panelSendButtonForm.
SendButtonForm sendButtonForm(const RemoteStationSettings &settings, const Phase &phase, const Link &link) {
    if (isSending(phase))
        return {true, QStringLiteral("Stop"), true, QStringLiteral("Stop after the file being sent now"),
                false};
    const std::optional<QString> headline = remoteHeadline(settings, phase, link);
    // A headline doesn't disable the button: after a failed send it can be pressed again, with the
    // failure as its help. The fallback text needs a paired station and a folder switched on,
    // which is also what canSend asks.
    return {false, QStringLiteral("Send Now"), canSend(settings),
            headline.value_or(QStringLiteral("Send every folder to the Backup Station now")), true};
}

SendButtonForm panelSendButtonForm(const RemoteStationSettings &settings, const Phase &phase) {
    if (isSending(phase))
        return {true, QStringLiteral("Stop"), true, QString(), false};
    return {false, QStringLiteral("Send Now"), canSend(settings), QString(), true};
}

// While idle the progress arguments are ignored, so leftovers from an earlier send don't show.
// While sending, the headline isn't asked for, and an absent fraction is passed on as absent.
StatusLine statusLine(const RemoteStationSettings &settings, const Phase &phase, const Link &link,
                      const std::optional<QString> &progressLine, std::optional<double> progressFraction,
                      const QDateTime &now, const QTimeZone &zone) {
    const bool sending = isSending(phase);
    if (!sending) {
        if (const std::optional<QString> headline = remoteHeadline(settings, phase, link))
            return {true, *headline, false, std::nullopt};
        return {false, lastAndNextSendText(settings, now, zone), false, std::nullopt};
    }
    return {false, progressLine.value_or(QStringLiteral("Getting ready to send…")), true, progressFraction};
}

PanelHeader panelHeader(const RemoteStationSettings &settings, const Phase &phase, const Link &link) {
    if (isSending(phase))
        return {QStringLiteral("Sending…"), Tint::none, std::nullopt};
    if (const std::optional<QString> headline = remoteHeadline(settings, phase, link))
        return {QStringLiteral("Needs attention"), Tint::orange, headline};
    return {};
}

// A folder that is switched on with path "/Volumes/Card", arrival name "Mac" and no result yet
// shows the name "Mac", the detail "Card" and a green check mark.
FolderRowLook folderRowLook(const RemoteStationSettings &settings, const SendFolder &folder,
                            const std::optional<QString> &result, bool hasProblem, bool sending,
                            bool reduceMotion) {
    FolderRowLook look;
    // Being off comes first, so a switched-off folder stays gray even if its last result had a
    // problem. A problem without a result to show doesn't turn the row orange either.
    if (!folder.enabled) {
        look.symbol = QStringLiteral("minus.circle.fill");
        look.tint = Tint::gray;
    } else if (result && hasProblem) {
        look.symbol = QStringLiteral("exclamationmark.triangle.fill");
        look.tint = Tint::orange;
    } else {
        look.symbol = QStringLiteral("checkmark.circle.fill");
        look.tint = Tint::green;
    }
    look.name = folderName(folder);
    if (folder.enabled) {
        look.detail = result ? *result : lastComponent(folder.path);
    } else {
        look.detail = QStringLiteral("off");
        look.detailIsOff = true;
    }
    look.opacity = folder.enabled ? 1.0 : 0.55;
    // A folder that is off isn't part of the send, and reduced motion stops the pulsing for every
    // row.
    look.pulses = sending && folder.enabled && !reduceMotion;
    look.help =
        folder.path + QLatin1Char('\n') + QStringLiteral("Arrives as ") + arrivalText(settings, folder);
    return look;
}

QString lastSendHelp(const RemoteStationSettings &settings) {
    return settings.lastSendSummary ? QStringLiteral("Last send: ") + *settings.lastSendSummary
                                    : QStringLiteral("Nothing sent yet");
}

QString panelTitleNote(const QString &versionString) {
    return QStringLiteral("Remote Station · v") + versionString;
}

// A blank name counts as none, but a usable one comes back untrimmed, with any spaces around it.
QString thisMacName(const std::optional<QString> &computerName) {
    return computerName && !computerName->trimmed().isEmpty() ? *computerName
                                                              : QStringLiteral("This computer");
}

// The name from the pairing wins over the computer's own. A blank one is passed over, so with
// neither usable the result is still "This computer" and not an empty text.
QString ownStationName(const RemoteStationSettings &settings, const std::optional<QString> &computerName) {
    if (settings.backupStation && !settings.backupStation->stationName.trimmed().isEmpty())
        return settings.backupStation->stationName;
    return thisMacName(computerName);
}

} // namespace RemoteStationTexts
