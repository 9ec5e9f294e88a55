#pragma once

#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "RemoteStation/SendFolder.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// The sentences with which a Remote Station's windows describe it: the link to its Backup Station,
// where a folder's files arrive, why it cannot send, when it sent and sends next, and the small
// rules of its cards, status area, send buttons and panel. Pure functions of the model's values, so
// the windows and the tests read the same texts.
namespace RemoteStationTexts {

// The standard colours the texts come in; views turn them into their palette's tints.
enum class Tint { none, gray, yellow, green, red, orange };

struct LinkStatus {
    Tint tint = Tint::gray;
    QString text;
    friend bool operator==(const LinkStatus &, const LinkStatus &) = default;
};

// The colour and text of the link to the Backup Station.
LinkStatus linkStatusText(const RemoteStationModel::Link &link);

// "<Backup Station>: <folder there>" for a folder, or "(choose a Backup Station first)".
// A text that carries ssh's error output, as a person reads it: ssh's own warnings (a key file it
// could not read, a host key it added) left out, and a connection that was refused or got no answer
// said as the port refused or not answering. Other text stays as it is, on one line: its lines
// joined with "; " where a line does not end in a punctuation mark of its own.
QString sshCause(const QString &text);

// A Backup Station whose login refused this station, with the way on: its host key is not the one on
// record (a different machine may answer to `host`), or it no longer accepts this station's key.
QString hostKeyChangedText(const QString &host);
// The Backup Station shows a host key the record marks "@revoked": no Change… takes it.
QString hostKeyRevokedText(const QString &host);
// A send that rsync ended because the Backup Station stopped answering.
QString stoppedAnsweringText(const QString &displayName, double idleSeconds);
// A send ended because its shared connection to the Backup Station gave no answer to a question of its
// own for `seconds`.
QString connectionSilentText(const QString &displayName, double seconds);
// A send whose connection to the Backup Station broke off (its receive ended, the network went): what
// the person reads first; rsync's own words follow for the log.
QString connectionLostText(const QString &displayName, int rsyncStatus);
// The Backup Station's receive ended while it placed what it was sent: `rsyncError` holds its line that
// placing began and not the one that it was done.
bool receiveEndedWhilePlacing(const QString &rsyncError);
// The error without the receive's lines around placing, which say nothing to a person.
QString withoutPlacingLines(const QString &rsyncError);
QString receiveEndedText(const QString &displayName, int rsyncStatus);
// `rsyncError` holds the receive's line that it was done placing what it was sent.
bool placingDoneTold(const QString &rsyncError);
// The receive ended once it had told that placing was done: nothing was lost in the middle of the send.
QString receiveEndedAfterPlacingText(const QString &displayName, int rsyncStatus);
// Whether rsync's exit and words tell of its other end, the receive on the Backup Station, ended by a
// signal there (killed, or its computer shutting down) while the send went on.
bool receiveEndedBySignal(int rsyncStatus, const QString &rsyncError);
// A receive on the Backup Station that ended before the send finished: what the person reads first.
QString receiveEndedBeforeTheEndText(const QString &displayName, int rsyncStatus);
QString keyNotAcceptedText(const QString &displayName);
// A Backup Station whose host key the record of host keys does not hold (the record was removed or
// damaged, or could never be written): nothing trusts it until a person has seen its key again.
QString hostKeyNotRecordedText(const QString &host, const QString &displayName,
                               const QString &knownHostsPath);

QString arrivalText(const RemoteStationSettings &settings, const SendFolder &folder);
QString arrivalText(const RemoteStationModel &model, const SendFolder &folder);

// Why the station cannot send as it should, or nothing.
std::optional<QString> remoteHeadline(const RemoteStationSettings &settings,
                                      const RemoteStationModel::Phase &phase,
                                      const RemoteStationModel::Link &link);
std::optional<QString> remoteHeadline(const RemoteStationModel &model);

// The tray icon's tool tip (and its text for screen readers): what the status says when something
// needs the person, "sending…" while a send runs, else the program's name alone.
QString trayToolTip(const RemoteStationSettings &settings, const RemoteStationModel::Phase &phase,
                    const RemoteStationModel::Link &link);

// "Nothing sent yet" or "Last sent: <day and time>", then " · Next: " and the next daily send or
// "not scheduled".
QString lastAndNextSendText(const RemoteStationSettings &settings, const QDateTime &now,
                            const QTimeZone &zone = QTimeZone::systemTimeZone());

// A Backup Station is chosen and at least one folder is switched on.
bool canSend(const RemoteStationSettings &settings);
bool isSending(const RemoteStationModel::Phase &phase);

// The last component of a path ("/" stays "/"; a trailing "/" is ignored).
QString lastComponent(const QString &path);
// The name a folder goes by: its arrival name when it has one, else its last component.
QString folderName(const SendFolder &folder);
// The arrival name typed into the editor as it is stored: "/" and ":" become "-", blanks and line
// breaks at the ends go; nothing for an empty result, "." or "..".
std::optional<QString> normalizedArrivalName(const QString &text);

// The Send To card.
QString folderRowText(const BackupStationTarget &target);
QString asRowText(const BackupStationTarget &target);

// The log lines of the cards' changes (all begin "remote: ").
QString enabledChangeLine(const SendFolder &folder, bool on);
QString arrivalChangeLine(const SendFolder &folder, const std::optional<QString> &name);
QString olderThanChangeLine(qint64 minutes);
QString deleteEnabledChangeLine(bool on, qint64 days);
QString deleteAfterChangeLine(qint64 days);

// The full window's send button and the panel's.
struct SendButtonForm {
    bool stop = false;
    QString title;
    bool enabled = false;
    // Empty: no help.
    QString help;
    // Return presses it.
    bool isDefault = false;
    friend bool operator==(const SendButtonForm &, const SendButtonForm &) = default;
};
SendButtonForm sendButtonForm(const RemoteStationSettings &settings, const RemoteStationModel::Phase &phase,
                              const RemoteStationModel::Link &link);
SendButtonForm panelSendButtonForm(const RemoteStationSettings &settings,
                                   const RemoteStationModel::Phase &phase);

// The status area's line under the tabs.
struct StatusLine {
    // The orange warning with the headline; else the activity line.
    bool warning = false;
    QString text;
    bool busy = false;
    std::optional<double> fraction;
    friend bool operator==(const StatusLine &, const StatusLine &) = default;
};
StatusLine statusLine(const RemoteStationSettings &settings, const RemoteStationModel::Phase &phase,
                      const RemoteStationModel::Link &link, const std::optional<QString> &progressLine,
                      std::optional<double> progressFraction, const QDateTime &now,
                      const QTimeZone &zone = QTimeZone::systemTimeZone());

// The panel's header word.
struct PanelHeader {
    std::optional<QString> subtitle;
    Tint tint = Tint::none;
    std::optional<QString> help;
    friend bool operator==(const PanelHeader &, const PanelHeader &) = default;
};
PanelHeader panelHeader(const RemoteStationSettings &settings, const RemoteStationModel::Phase &phase,
                        const RemoteStationModel::Link &link);

// One folder line of the panel.
struct FolderRowLook {
    QString symbol;
    Tint tint = Tint::green;
    QString name;
    QString detail;
    // The detail is the word "off", which keeps its own width.
    bool detailIsOff = false;
    double opacity = 1;
    bool pulses = false;
    QString help;
    friend bool operator==(const FolderRowLook &, const FolderRowLook &) = default;
};
// `result` is the folder's last result text, `hasProblem` whether that send failed or had errors.
FolderRowLook folderRowLook(const RemoteStationSettings &settings, const SendFolder &folder,
                            const std::optional<QString> &result, bool hasProblem, bool sending,
                            bool reduceMotion);
// The help of the panel's last/next line.
QString lastSendHelp(const RemoteStationSettings &settings);
// The panel's small title note: "Remote Station · v<version>".
QString panelTitleNote(const QString &versionString);

// The name of this computer as the windows show it: the given name, else "This computer".
QString thisMacName(const std::optional<QString> &computerName);
// This computer's node on the panel's map: once paired, the station name it sends under (the name
// the Backup Station shows for it), so that one computer has one name on both stations; before
// that, thisMacName.
QString ownStationName(const RemoteStationSettings &settings, const std::optional<QString> &computerName);

} // namespace RemoteStationTexts
