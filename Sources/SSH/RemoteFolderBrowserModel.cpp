/*
 * Keeps one folder of a remote computer ready for display and moves between folders over one SFTP
 * session. Each operation goes through inBackground: the session call runs on a worker thread, and
 * its result or error text comes back to the main thread, where the members change and changed()
 * is emitted. load() has to come before the other operations, because it connects the session.
 * Both load() and createFolder() end in go(), so the shown path and rows are replaced in one
 * place, and together.
 */
#include "SSH/RemoteFolderBrowserModel.h"

#include "SSH/SSHBackground.h"
#include "SSH/SSHError.h"
#include "SSH/SSHKey.h"
#include "SSH/SSHTimeLimits.h"
#include "TrevantaKit/RemotePath.h"
#include "TrevantaKit/TransferError.h"
#include "TrevantaKit/TransferSite.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

#include <thread>

using TrevantaKit::RemoteFile;

RemoteFolderBrowserModel::RemoteFolderBrowserModel(const SSHTarget &target,
                                                   const std::optional<QString> &password, QObject *parent)
    : QObject(parent), target_(target), password_(password) {
    // An empty password still counts as a password login; only a missing one selects the master
    // key.
    const bool byPassword = password.has_value();
    const TrevantaKit::TransferSite site(QUuid::createUuid(), target.host,
                                         TrevantaKit::TransferProtocolKind::sftp, target.host,
                                         target.port.value_or(22), target.user,
                                         byPassword ? TrevantaKit::TransferSite::AuthMethod::password
                                                    : TrevantaKit::TransferSite::AuthMethod::privateKey,
                                         byPassword ? QString() : SSHKey::masterKeyURL(), QString(),
                                         SSHTimeLimits::current().sftpConnectSeconds);
    session_ = std::make_shared<TrevantaKit::SFTPSession>(site);
    session_->setKnownHostsPath(SSHKey::knownHostsURL());
    // Browsing with the master key comes after the sheet recorded the computer's key (or for a source
    // set up before): it meets that key only. A password login is the sheet's step that shows a new
    // key's fingerprint.
    if (byPassword)
        session_->askAboutNewKeys();
}

RemoteFolderBrowserModel::~RemoteFolderBrowserModel() {
    // The session moves into the task, so a slow disconnect can't hold up the thread that destroys
    // the model. Work still running holds its own reference, which keeps the session object alive
    // but not its connection. Errors are dropped because nobody is left to show them to.
    SSHBackground::start([session = std::move(session_)] {
        try {
            session->disconnect();
        } catch (...) {
        }
    });
}

void RemoteFolderBrowserModel::setHostKeyConfirmation(TrevantaKit::SFTPSession::HostKeyConfirmation confirm) {
    session_->setHostKeyConfirmation(std::move(confirm));
}

template <class T>
void RemoteFolderBrowserModel::inBackground(std::function<T()> work, std::function<void(T)> done,
                                            std::function<void(const QString &)> failed) {
    // The worker only carries this pointer along. It is tested on the main thread, where the model
    // lives, so the model can't disappear between the test and the callback.
    QPointer<RemoteFolderBrowserModel> self(this);
    SSHBackground::start([self, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
        std::optional<T> value;
        QString error;
        bool refused = false;
        try {
            value = work();
        } catch (const TrevantaKit::TransferError &e) {
            // Noted apart from the text, so that the owner can tell a refused login from other
            // failures without reading the message.
            refused = e.errorCase() == TrevantaKit::TransferError::Case::authenticationFailed;
            error = SSHError::describe(std::current_exception());
        } catch (...) {
            error = SSHError::describe(std::current_exception());
        }
        SSHBackground::onMainThread([self, value = std::move(value), error, refused, done, failed] {
            if (!self)
                return;
            // Set before the callbacks run, because they emit changed() and its listeners may ask
            // loginRefused(). A later success, or a failure of another kind, clears it again.
            self->loginRefused_ = !value && refused;
            if (value)
                done(*value);
            else
                failed(error);
        });
    });
}

void RemoteFolderBrowserModel::setLoading(bool loading) {
    loading_ = loading;
}

void RemoteFolderBrowserModel::load(StartFolder startFolder) {
    setLoading(true);
    emit changed();
    // The worker gets copies of the session pointer and the password, as it must not read members
    // that belong to the main thread and may be destroyed meanwhile.
    auto session = session_;
    const std::optional<QString> secret = password_;
    inBackground<QString>(
        [session, secret, startFolder]() -> QString {
            session->connect(secret);
            const QString home = session->startDirectory();
            std::optional<QString> first;
            if (startFolder) {
                // The resolver only suggests a folder. If it throws, returns nothing or returns an
                // empty path, the home folder is shown and the load doesn't fail.
                try {
                    first = startFolder(*session, home);
                } catch (...) {
                    first.reset();
                }
            }
            return first && !first->isEmpty() ? *first : home;
        },
        [this](const QString &folder) { go(folder); },
        [this](const QString &error) {
            // Only a failure ends the loading state here; after a success go() keeps it on until
            // the listing has arrived.
            error_ = error;
            setLoading(false);
            emit changed();
        });
}

QList<RemoteRow> RemoteFolderBrowserModel::rowsFor(const QList<RemoteFile> &listing) {
    QList<RemoteRow> rows;
    for (const RemoteFile &file : listing) {
        if (file.name.startsWith(QLatin1Char('.')) || file.kind == RemoteFile::Kind::symlink)
            continue;
        RemoteRow row;
        row.id = file.path;
        row.name = file.name;
        row.isFolder = file.kind == RemoteFile::Kind::directory;
        // The table is in lower case, hence toLower(): a folder "Trip.PhotosLibrary" is a package,
        // while a plain file "notes.key" is not, since isFolder is tested first.
        row.isPackage = row.isFolder &&
                        RemoteRow::packageExtensions().contains(RemoteRow::extensionOf(file.name).toLower());
        // An entry without a date gets the placeholder that dateText() recognises.
        row.modified = file.modified ? *file.modified : RemoteRow::distantPast();
        row.size = file.size;
        rows.append(row);
    }
    return rows;
}

void RemoteFolderBrowserModel::go(const QString &path) {
    setLoading(true);
    emit changed();
    auto session = session_;
    // Paths here come from the server (its home folder, a listing), never from typing: listed as they are.
    inBackground<QList<RemoteRow>>([session, path] { return rowsFor(session->listExactly(path)); },
                                   [this, path](const QList<RemoteRow> &rows) {
                                       rows_ = rows;
                                       path_ = path;
                                       error_.reset();
                                       setLoading(false);
                                       emit changed();
                                   },
                                   [this, path](const QString &error) {
                                       // path_ and rows_ stay as they were, so the last folder
                                       // that could be listed remains shown and goUp() still
                                       // starts from it.
                                       error_ = path + QStringLiteral(": ") + error;
                                       setLoading(false);
                                       emit changed();
                                   });
}

// "/a/b/" is trimmed to "/a/b" and gives "/a". For "/a" the slash is at 0, so the left part is
// empty and becomes "/"; a name without a slash gives "/" too. The size test keeps "/" itself from
// being trimmed away.
QString RemoteFolderBrowserModel::parentPath(const QString &path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : trimmed.left(slash);
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

void RemoteFolderBrowserModel::goUp() {
    if (!path_ || *path_ == QLatin1String("/"))
        return;
    go(parentPath(*path_));
}

// With "/" shown, "new" gives "/new" without a doubled slash; with "/srv" shown it gives
// "/srv/new". Before anything is shown the folder goes under "/".
QString RemoteFolderBrowserModel::childPath(const std::optional<QString> &shown, const QString &name) {
    if (!shown)
        return QLatin1Char('/') + name;
    if (shown->endsWith(QLatin1Char('/')))
        return *shown + name;
    return *shown + QLatin1Char('/') + name;
}

void RemoteFolderBrowserModel::createFolder(const QString &name) {
    // Fixed at the time of the call, so going to another folder while the worker runs doesn't
    // change where the new one is made.
    const QString child = childPath(path_, name);
    auto session = session_;
    inBackground<bool>(
        [session, child] {
            session->createDirectory(child);
            return true;
        },
        // The kit tidies a typed name as it creates the folder; the folder opened is the one made.
        [this, child](bool) { go(TrevantaKit::RemotePath::normalize(child)); },
        [this](const QString &error) {
            // The shown folder and its rows are kept; only the error text is new.
            error_ = error;
            emit changed();
        });
}
