#pragma once

#include "TrevantaKit/RemoteFile.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferSession.h"
#include "TrevantaKit/TransferSite.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

namespace TrevantaKit {

// The model behind a file browser for one site: one remote folder at a time with a back history,
// filtered and sorted for display by four preferences kept in the user defaults, and a few file
// operations each followed by a fresh listing. Lives on the main thread; the session's blocking
// calls run on threads of their own and report back there. Operations never throw: a failure ends
// in lastError (and for a connect in state). Every asynchronous operation takes an optional
// callback, run on the main thread when it is over.
class RemoteBrowser : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Case { failed, disconnected, connecting, connected };
        Case kind = Case::disconnected;
        QString failure;
        static State failed(const QString &text) { return {Case::failed, text}; }
        static State disconnected() { return {Case::disconnected, {}}; }
        static State connecting() { return {Case::connecting, {}}; }
        static State connected() { return {Case::connected, {}}; }
        bool operator==(const State &other) const = default;
    };

    enum class SortField { name, size, modified, kind };

    using SessionMaker = std::function<std::shared_ptr<TransferSession>(const TransferSite &)>;
    using SecretReader = std::function<std::optional<QString>(const TransferSite &)>;
    using Done = std::function<void()>;

    inline static const QString sortFieldKey = QStringLiteral("TrevantaKit.sortField");
    inline static const QString sortAscendingKey = QStringLiteral("TrevantaKit.sortAscending");
    inline static const QString foldersFirstKey = QStringLiteral("TrevantaKit.foldersFirst");
    inline static const QString showHiddenKey = QStringLiteral("TrevantaKit.showHidden");

    // `defaults` is the application's domain. Without a maker the session factory makes the
    // session; without a reader the credential store gives the secret.
    RemoteBrowser(const TransferSite &site, std::shared_ptr<UserDefaults> defaults, SessionMaker maker = {},
                  SecretReader secrets = {}, QObject *parent = nullptr);
    ~RemoteBrowser() override;

    static QList<SortField> allSortFields();
    static QString rawValue(SortField field);
    static std::optional<SortField> sortFieldFromRawValue(const QString &text);
    static QString title(SortField field);
    static QString symbol(SortField field);

    const TransferSite &site() const { return site_; }
    const State &state() const { return state_; }
    const QString &currentPath() const { return currentPath_; }
    const QList<RemoteFile> &entries() const { return entries_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &lastError() const { return lastError_; }
    bool showHidden() const { return showHidden_; }
    SortField sortField() const { return sortField_; }
    bool sortAscending() const { return sortAscending_; }
    bool foldersFirst() const { return foldersFirst_; }
    const QStringList &history() const { return history_; }
    std::shared_ptr<TransferSession> session() const { return session_; }

    void setShowHidden(bool value);
    void setSortField(SortField value);
    void setSortAscending(bool value);
    void setFoldersFirst(bool value);

    // An absent secret means the one stored for the site. A connect while one runs is ignored.
    void connectToSite(const std::optional<QString> &secret, Done done = {});
    void disconnectFromSite(Done done = {});
    // A path a person typed: trimmed and made absolute from the root.
    void navigate(const QString &path, bool recordHistory, Done done = {});
    void open(const RemoteFile &entry, Done done = {});
    void goUp(Done done = {});
    void goBack(Done done = {});
    void refresh(Done done = {});
    void createFolder(const QString &name, Done done = {});
    void deleteItem(const RemoteFile &entry, Done done = {});
    void rename(const RemoteFile &entry, const QString &newName, Done done = {});
    void upload(const QString &localPath, const ProgressCallback &progress, Done done = {});
    void download(const RemoteFile &entry, const QString &localPath, const ProgressCallback &progress,
                  Done done = {});

    // The same field again flips the direction; another field starts ascending.
    void sort(SortField field);
    void loadPreferences();
    void savePreferences();

    QList<RemoteFile> visibleEntries() const;
    static QList<RemoteFile> sorted(const QList<RemoteFile> &entries, SortField field, bool ascending,
                                    bool foldersFirst);
    QList<RemotePath::Crumb> breadcrumbs() const;
    bool canGoUp() const { return currentPath_ != RemotePath::root; }
    bool isConnected() const { return state_.kind == State::Case::connected; }

    // The text a refused name for a new folder or a rename leaves in lastError.
    static QString unusableNameText();

signals:
    void stateChanged();
    void currentPathChanged();
    void entriesChanged();
    void isLoadingChanged();
    void lastErrorChanged();
    void preferencesChanged();
    void historyChanged();

private:
    // Lists the folder (already in its final form) and makes it current on success.
    void list(const QString &target, bool recordHistory, Done done);
    // Runs `work` with the session on a worker thread; `then` gets its failure text (none on
    // success) on the main thread, while the browser still exists.
    void withSession(std::function<void(TransferSession &)> work,
                     std::function<void(const std::optional<QString> &)> then);
    void fileOperation(std::function<void(TransferSession &)> work, Done done);
    void setState(const State &value);
    void setCurrentPath(const QString &value);
    void setEntries(const QList<RemoteFile> &value);
    void setLoading(bool value);
    void setLastError(const std::optional<QString> &value);
    void setHistory(const QStringList &value);

    const TransferSite site_;
    State state_;
    QString currentPath_ = RemotePath::root;
    QList<RemoteFile> entries_;
    bool isLoading_ = false;
    std::optional<QString> lastError_;
    bool showHidden_ = false;
    SortField sortField_ = SortField::name;
    bool sortAscending_ = true;
    bool foldersFirst_ = true;
    std::shared_ptr<TransferSession> session_;
    QStringList history_;
    bool isLoadingPreferences_ = false;

    std::shared_ptr<UserDefaults> defaults_;
    SessionMaker maker_;
    SecretReader secrets_;
};

} // namespace TrevantaKit
