#pragma once

#include "SSH/HostKeyQuestion.h"
#include "SSH/RemoteFolderBrowserModel.h"
#include "SSH/SSHStation.h"
#include "Settings/FolderSlot.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/DiscoveredServer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

namespace TrevantaKit {
class ServerDiscovery;
}

// The state and the steps of the sheet that adds or changes a source on another computer over SSH:
// pick a computer that discovery found, log in to it (installing the master key with a one-time
// password when the key is not accepted yet), then browse its folders and choose one. The widgets
// only show this and forward to it. Main thread only.
class SSHStationSheetModel : public QObject {
    Q_OBJECT
public:
    enum class Step { pick, login, browse };

    // What the login runs on its worker thread; every empty one takes the real operation.
    struct LoginSteps {
        // The master key is made first when missing (a failure there is ignored), then the check.
        std::function<SSHStation::LoginResult(const SSHTarget &)> check;
        std::function<bool(const SSHTarget &, const QString &password,
                           const TrevantaKit::SFTPSession::HostKeyConfirmation &)>
            installMasterKey;
        // Shows a new station's host key, or a changed one beside the recorded one, and records it on
        // "Trust" (replacing the recorded one); throws when it isn't trusted.
        std::function<void(const SSHTarget &, const TrevantaKit::SFTPSession::HostKeyConfirmation &)>
            confirmHostKey;
        std::function<bool(const QString &host, std::optional<qint64> port)> isKnownHost;
        std::function<void(const QString &host, std::optional<qint64> port)> forgetHost;
        // The browser of the browse step.
        std::function<std::unique_ptr<RemoteFolderBrowserModel>(const SSHTarget &)> makeBrowser;
    };

    // The real operations, which every step left empty in the constructor's steps takes.
    static LoginSteps realSteps();

    // How long a first-contact question waits for an answer before it counts as "don't trust".
    static constexpr int hostKeyAnswerSeconds = 100;

    SSHStationSheetModel(const QString &title, const FolderSlot &current,
                         std::function<void(const FolderSlot &)> onChoose,
                         TrevantaKit::ServerDiscovery &discovery, std::shared_ptr<UserDefaults> defaults,
                         LoginSteps steps = {}, QObject *parent = nullptr);
    ~SSHStationSheetModel() override;

    // The header: the title and ": a computer over SSH".
    QString header() const { return title_ + QStringLiteral(": a computer over SSH"); }
    Step step() const { return step_; }
    const std::optional<QString> &selection() const { return selection_; }
    const QString &user() const { return user_; }
    const QString &password() const { return password_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString> &message() const { return message_; }
    RemoteFolderBrowserModel *browser() const { return browser_.get(); }
    const std::optional<QString> &browserSelection() const { return browserSelection_; }
    TrevantaKit::ServerDiscovery &discovery() const { return discovery_; }
    // The host key of a new station waiting for the person's word.
    const std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> &pendingHostKey() const {
        return pendingHostKey_;
    }

    void setSelection(const std::optional<QString> &id);
    void setUser(const QString &user);
    void setPassword(const QString &password);
    void setBrowserSelection(const std::optional<QString> &id);

    // The first discovered server whose id is the selection.
    std::optional<TrevantaKit::DiscoveredServer> selectedServer() const;
    QString stationName() const;
    QString emptyListText() const;
    bool canGoNext() const { return selectedServer().has_value(); }
    bool canConnect() const;
    std::optional<QString> chosenPath() const;
    QString chooseTitle() const;
    bool canChoose() const;

    // The sheet appears / goes away: discovery starts and stops.
    void shown();
    void closed();

    void next();
    void activate(const QString &serverID);
    void back();
    void connect();
    void choose();
    void cancel();
    void answerHostKey(bool trust);

    // The target for a chosen folder from the selected server and the typed user.
    std::optional<SSHTarget> target(const QString &remotePath) const;

    QString rememberedUser(const QString &stationID) const;
    void rememberUser(const QString &user, const QString &stationID);

signals:
    void changed();
    // The sheet should close.
    void dismissRequested();
    // On the person's word the computer's changed host key replaced the recorded one: what was
    // refused for the old key ends now, whether or not a folder is chosen after.
    void hostKeyReplaced(const SSHTarget &target);

private:
    struct Outcome {
        bool worked = false;
        QString text;
    };
    void logIn(const SSHTarget &target, const QString &password);
    void finishLogin(const SSHTarget &target, const Outcome &outcome);
    void openBrowser(const SSHTarget &target);
    // A closing sheet refuses a question still waiting.
    void abandonQuestion();

    QString title_;
    FolderSlot current_;
    std::function<void(const FolderSlot &)> onChoose_;
    TrevantaKit::ServerDiscovery &discovery_;
    std::shared_ptr<UserDefaults> defaults_;
    LoginSteps steps_;

    Step step_ = Step::pick;
    std::optional<QString> selection_;
    QString user_;
    QString password_;
    bool busy_ = false;
    std::optional<QString> message_;
    std::unique_ptr<RemoteFolderBrowserModel> browser_;
    std::optional<QString> browserSelection_;
    std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> pendingHostKey_;

    // Shared with the login's worker thread, which may outlive the sheet.
    std::shared_ptr<HostKeyQuestion> question_;
};
