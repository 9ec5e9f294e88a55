#pragma once

#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/BackupStationTarget.h"
#include "RemoteStation/PairFolderStep.h"
#include "RemoteStation/StationFolderPlaceLook.h"
#include "SSH/HostKeyQuestion.h"
#include "SSH/RemoteFolderBrowserModel.h"
#include "SSH/StationLogin.h"
#include "Settings/SSHTarget.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/DiscoveredServer.h"
#include "TrevantaKit/StationAddresses.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CancelFlag;
class PersonQuestion;
class RemoteStationModel;

namespace TrevantaKit {
class ServerDiscovery;
class TransferSession;
} // namespace TrevantaKit

// The state and steps of the sheet with which a Remote Station chooses its Backup Station and pairs
// with it: pick a computer that discovery found, log in with an account and a password, choose the
// folder there that this station's files go to, then hand it all to the model's pairing. A computer
// met for the first time shows its host key for a yes or no before any password goes to it. The
// password lives only here and in the browser of the folder step, and is dropped when the sheet
// closes. The widgets only show this and forward to it. Main thread only.
class RemoteStationPairSheetModel : public QObject {
    Q_OBJECT
public:
    enum class Step { pick, login, folder };

    // How long the chosen computer's name may take to be found before step 3 logs in: the discovery
    // daemon asks for an IPv4 and an IPv6 address, each for at most 5 s of its own.
    static constexpr std::chrono::milliseconds defaultLookUpLimit{10000};

    struct Services {
        // The folder browser of the folder step, logging in with the password; `confirm` answers a
        // host key met for the first time. Empty: the SFTP browser.
        std::function<std::unique_ptr<RemoteFolderBrowserModel>(
            const SSHTarget &, const QString &password,
            TrevantaKit::SFTPSession::HostKeyConfirmation confirm)>
            makeBrowser;
        // The destination named by the other computer's receive.json, read over the browser's
        // logged-in session on its worker thread; never throws. Empty: read it over the session.
        std::function<std::optional<QString>(TrevantaKit::TransferSession &)> backupFolderOn;
        // The names this station already goes by there (ownNamesIn over the account's authorized_keys
        // and this station's key), read over the browser's logged-in session on its worker thread;
        // never throws. Empty: read them over the session.
        std::function<QStringList(TrevantaKit::TransferSession &)> ownNamesOn;
        // This computer's name as people see it; "This computer" without one.
        std::optional<QString> computerName;
        // Turns the chosen computer's name into addresses. Empty: the program's one.
        std::shared_ptr<TrevantaKit::StationAddresses> addresses;
        // How long that may take before the sheet says the computer wasn't found. Empty:
        // defaultLookUpLimit.
        std::optional<std::chrono::milliseconds> lookUpLimit;
    };

    // How long a host-key question waits for the person before it counts as "don't trust".
    static constexpr int hostKeyAnswerSeconds = 300;

    RemoteStationPairSheetModel(RemoteStationModel &station, TrevantaKit::ServerDiscovery &discovery,
                                Services services = {}, QObject *parent = nullptr);
    ~RemoteStationPairSheetModel() override;

    static QString caption(Step step);
    // The caption of what the sheet shows now: while a host key waits for the person's word, the login
    // is still going on and the folders are not shown yet.
    QString shownCaption() const { return caption(pendingHostKey_ ? Step::login : step_); }

    Step step() const { return step_; }
    const std::optional<QString> &selection() const { return selection_; }
    const QString &user() const { return user_; }
    const QString &password() const { return password_; }
    const QString &stationName() const { return stationName_; }
    bool isBusy() const { return busy_; }
    // The chosen computer's name is being looked up on the network before step 3 logs in.
    bool isLookingUp() const { return lookingUp_; }
    // What the sheet is waiting for, while it waits for the network; nothing otherwise.
    std::optional<QString> progressText() const;
    const std::optional<QString> &message() const { return message_; }
    RemoteFolderBrowserModel *browser() const { return browser_.get(); }
    const std::optional<QString> &browserSelection() const { return browserSelection_; }
    const std::optional<QString> &backupFolder() const { return backupFolder_; }
    bool lookedForBackupFolder() const { return lookedForBackupFolder_; }
    bool ownFolder() const { return ownFolder_; }
    // A host key of a computer met for the first time, waiting for the person's word.
    const std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> &pendingHostKey() const {
        return pendingHostKey_;
    }
    // Other stations that already send to the Backup Station under this station's name, letter case
    // aside: the pairing waits for the person's word before their keys are replaced.
    const std::optional<QList<BackupStationPairing::Namesake>> &pendingNamesakes() const {
        return pendingNamesakes_;
    }
    // The question about them; empty while there is none.
    QString namesakeQuestion() const;
    // Cancel was pressed while pairing ran; the sheet waits for the pairing to stop.
    bool isCancelling() const { return cancelling_; }
    // The pairing had already been completed when Cancel came: the sheet only says so now.
    bool isFinishedDespiteCancel() const { return finishedDespiteCancel_; }
    TrevantaKit::ServerDiscovery &discovery() const { return discovery_; }

    void setSelection(const std::optional<QString> &id);
    void setUser(const QString &user);
    void setPassword(const QString &password);
    void setStationName(const QString &name);
    void setBrowserSelection(const std::optional<QString> &path);
    void setOwnFolder(bool on);

    std::optional<TrevantaKit::DiscoveredServer> selectedServer() const;
    // The selected computer's name, else "the Backup Station".
    QString macName() const;
    QString trimmedUser() const { return trimmed(user_); }
    QString trimmedName() const { return trimmed(stationName_); }
    QString emptyListText() const;
    std::optional<QString> chosenFolder() const;
    std::optional<QString> folderProblem() const;
    // Why the typed station name cannot be used, shown where it is typed; nothing while it is empty
    // (Next stays off then without a word).
    std::optional<QString> nameProblem() const;
    std::optional<QString> backupFolderNote() const;
    // The stations whose check-in records are in the chosen folder already (this station's name
    // left out), as last looked up there; and what that means for this station's files.
    const QStringList &stationsInChosenFolder() const { return stationsThere_; }
    std::optional<QString> sharedFolderNote() const;
    // Where the chosen folder will be on the Backup Station, and the person's word on its question.
    StationFolderPlaceLook &folderPlace() { return folderPlace_; }
    const StationFolderPlaceLook &folderPlace() const { return folderPlace_; }
    static std::optional<QString> sharedFolderNote(const QStringList &stations, const QString &name) {
        return PairFolderStep::sharedFolderNote(stations, name);
    }
    // The station names of a check-in folder's listing: its records, hidden names, this station's
    // own name (letter case aside) and the names its key was paired under before left out, in the
    // order a file manager sorts them.
    static QStringList stationsOfListing(const QList<TrevantaKit::RemoteFile> &listing,
                                         const QString &trimmedName, const QStringList &ownNames = {}) {
        return PairFolderStep::stationsOfListing(listing, trimmedName, ownNames);
    }

    // The listed computer this station is paired with, the one its sends reach: of the resolved
    // servers, the first whose host name and port are the stored Backup Station's. Nothing when the
    // station is not paired or no listed computer is it. After a name conflict two rows may carry one
    // name; their host names tell them apart, and this tells which one is this station's.
    std::optional<QString> pairedServerID() const;
    static bool isPairedServer(const TrevantaKit::DiscoveredServer &server,
                               const BackupStationTarget &target);

    bool canLeavePick() const { return selectedServer().has_value(); }
    // Why the selected computer may not be reached: its SSH port didn't answer the last knock (the
    // list knocks again while the sheet is open). Nothing while it answers or hasn't been asked.
    std::optional<QString> pickNote() const;
    bool canLeaveLogin() const;
    bool canSendHere() const;

    // The sheet came on screen: discovery starts and a current pairing fills in user and name.
    void shown();
    // The sheet went: discovery stops, a waiting question is refused, a running pairing is told to
    // stop, and the password and the browser go.
    void closed();

    void goToLogin();
    // A double click on a row of the first step.
    void activate(const QString &serverID);
    void backToPick();
    void goToFolder();
    void backToLogin();
    void sendHere();
    void cancel();
    void answerHostKey(bool trust);
    // How long the questions of later logins wait (hostKeyAnswerSeconds unless set; at least 1 s).
    void setHostKeyAnswerLimit(int seconds) { hostKeyAnswerLimit_ = std::max(seconds, 1); }
    // Yes replaces the other station's key with this one's; no ends the pairing, nothing replaced.
    void answerNamesake(bool replace);

    // Blanks and tabs removed at both ends (line breaks stay).
    static QString trimmed(const QString &text) { return StationLogin::trimmed(text); }
    // The port a login uses: none for a server without one or on 22.
    static std::optional<qint64> loginPort(const std::optional<int> &serverPort) {
        return StationLogin::loginPort(serverPort);
    }
    // The folder that pairing would use (see the sheet's third step).
    static std::optional<QString> chosenFolder(const std::optional<QString> &browserSelection,
                                               const std::optional<QString> &browserPath, bool ownFolder,
                                               const QString &trimmedName) {
        return PairFolderStep::chosenFolder(browserSelection, browserPath, ownFolder, trimmedName);
    }
    // Why the chosen folder or the station name cannot be used, or nothing.
    static std::optional<QString> folderProblem(const std::optional<QString> &chosen,
                                                const QString &trimmedName) {
        return PairFolderStep::folderProblem(chosen, trimmedName);
    }
    // The information line under the folder: whether the Backup Station will list this station.
    // `name` is the computer's name, "That computer" without one.
    static std::optional<QString> backupFolderNote(bool looked, const std::optional<QString> &chosen,
                                                   const std::optional<QString> &backupFolder,
                                                   const QString &name) {
        return PairFolderStep::backupFolderNote(looked, chosen, backupFolder, name);
    }

signals:
    void changed();
    // The sheet should close.
    void dismissRequested();

private:
    // `askAgain`: how the person gets the question again when it went unanswered.
    TrevantaKit::SFTPSession::HostKeyConfirmation makeConfirmation(const QString &askAgain);
    void abandonQuestion();
    // The question of this login ended (answered, out of time, given up): it leaves the sheet.
    void endQuestion(const std::shared_ptr<HostKeyQuestion> &question);
    // The login that was trusted is over: whether its key is trusted is what the record now holds.
    void checkTrustedKeyOnRecord();
    void finishLookup(int generation, const std::optional<QString> &destination);
    // The login of that generation was refused: back to the login step, its error said there.
    void backToLoginRefused(int generation);
    // The name's look-up of step 3's login ended: the browser logs in, or the sheet says why not.
    void finishNameLookUp(int generation, const TrevantaKit::StationAddresses::Lookup &found,
                          const std::optional<BackupStationTarget> &remembered);
    void loadBrowser(int generation, const std::optional<BackupStationTarget> &remembered);
    void stopNameLookUp();
    void finishPairing(const BackupStationTarget &target, const std::optional<QString> &error);
    // Looks into the chosen folder's check-in folder when the chosen folder changed.
    void lookForStationsThere();

    RemoteStationModel &station_;
    TrevantaKit::ServerDiscovery &discovery_;
    Services services_;

    Step step_ = Step::pick;
    std::optional<QString> selection_;
    QString user_;
    QString password_;
    QString stationName_;
    bool busy_ = false;
    bool lookingUp_ = false;
    // Ends a look-up that outlasts its limit.
    QTimer lookUpTimer_;
    std::optional<QString> message_;
    std::unique_ptr<RemoteFolderBrowserModel> browser_;
    std::optional<QString> browserSelection_;
    std::optional<QString> backupFolder_;
    bool lookedForBackupFolder_ = false;
    bool ownFolder_ = false;
    std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> pendingHostKey_;
    bool cancelling_ = false;
    bool finishedDespiteCancel_ = false;
    bool isShown_ = false;
    // Each login of the folder step; a lookup of an earlier one is dropped.
    int browserGeneration_ = 0;
    std::shared_ptr<HostKeyQuestion> question_;
    int hostKeyAnswerLimit_ = hostKeyAnswerSeconds;
    // The key the person said to trust, until the login that asked is over and the record is read.
    std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> trustGiven_;
    std::optional<QList<BackupStationPairing::Namesake>> pendingNamesakes_;
    std::shared_ptr<PersonQuestion> namesakeQuestion_;
    // The check-in folder looked into last, and the station names found there.
    std::optional<QString> stationsFolder_;
    QStringList stationsThere_;
    StationFolderPlaceLook folderPlace_;
    std::shared_ptr<CancelFlag> pairing_;
};
