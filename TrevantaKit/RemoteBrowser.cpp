/*
 * Keeps the state of one remote browsing session and does its slow work through TransferWorkers. A
 * request captures what it needs, runs against the session in a worker, and comes back through
 * onMainThread, where the observed fields change and their signals go out. Folder changes meet in
 * list, operations that alter the remote side in fileOperation, which lists the folder again
 * afterwards. session_ exists only after a successful connect, and each request checks it before
 * withSession uses it. The optional done callback runs when a request ends, whether it succeeded,
 * failed or was refused.
 */
#include "TrevantaKit/RemoteBrowser.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "TrevantaKit/CredentialStore.h"
#include "TrevantaKit/ListedPath.h"
#include "TrevantaKit/TransferError.h"
#include "TrevantaKit/TransferSessionFactory.h"
#include "TrevantaKit/TransferWorkers.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace TrevantaKit {

namespace {

const QString kRemoteBrowserCategory = QStringLiteral("transmit");

using LogEscape::esc;

// The reader used when the constructor gets none: it looks up the stored secret by the site's id
// and its authentication method.
std::optional<QString> browserSecret(const TransferSite &site) {
    return CredentialStore::secret(site.id, CredentialStore::purposeFor(site.authMethod));
}

void finish(const RemoteBrowser::Done &done) {
    if (done)
        done();
}

// The extension a kind sort compares: after the last dot, lower-cased; empty without a dot.
QString kindKey(const QString &name) {
    // "a.tar.gz" gives "gz", "README" gives an empty key, and ".profile" gives "profile", as a
    // leading dot counts here.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace

RemoteBrowser::RemoteBrowser(const TransferSite &site, std::shared_ptr<UserDefaults> defaults,
                             SessionMaker maker, SecretReader secrets, QObject *parent)
    : QObject(parent), site_(site), defaults_(std::move(defaults)),
      maker_(maker ? std::move(maker) : SessionMaker(&TransferSessionFactory::make)),
      secrets_(secrets ? std::move(secrets) : SecretReader(&browserSecret)) {
    // Needs defaults_, which the initializer list has set by now.
    loadPreferences();
}

RemoteBrowser::~RemoteBrowser() = default;

// ---- sort fields -----------------------------------------------------------------------------

QList<RemoteBrowser::SortField> RemoteBrowser::allSortFields() {
    return {SortField::name, SortField::size, SortField::modified, SortField::kind};
}

QString RemoteBrowser::rawValue(SortField field) {
    // These texts are what the preferences store. A changed one would no longer be recognized on
    // loading, and the saved sort field would be ignored.
    switch (field) {
    case SortField::name:
        return QStringLiteral("name");
    case SortField::size:
        return QStringLiteral("size");
    case SortField::modified:
        return QStringLiteral("modified");
    case SortField::kind:
        return QStringLiteral("kind");
    }
    return QString();
}

std::optional<RemoteBrowser::SortField> RemoteBrowser::sortFieldFromRawValue(const QString &text) {
    // Searching with rawValue keeps both directions in step, but a new field must also be added to
    // allSortFields, or it would be saved and never read back.
    for (SortField f : allSortFields())
        if (rawValue(f) == text)
            return f;
    return std::nullopt;
}

QString RemoteBrowser::title(SortField field) {
    switch (field) {
    case SortField::name:
        return QStringLiteral("Name");
    case SortField::size:
        return QStringLiteral("Size");
    case SortField::modified:
        return QStringLiteral("Date Modified");
    case SortField::kind:
        return QStringLiteral("Kind");
    }
    return QString();
}

QString RemoteBrowser::symbol(SortField field) {
    switch (field) {
    case SortField::name:
        return QStringLiteral("textformat");
    case SortField::size:
        return QStringLiteral("arrow.up.arrow.down.square");
    case SortField::modified:
        return QStringLiteral("calendar");
    case SortField::kind:
        return QStringLiteral("doc");
    }
    return QString();
}

// ---- preferences -----------------------------------------------------------------------------

void RemoteBrowser::setShowHidden(bool value) {
    const bool changed = showHidden_ != value;
    // The value is stored before the signal goes out, so a directly connected slot that calls
    // visibleEntries already gets the new view.
    showHidden_ = value;
    if (changed)
        emit preferencesChanged();
    savePreferences();
}

void RemoteBrowser::setSortField(SortField value) {
    const bool changed = sortField_ != value;
    sortField_ = value;
    if (changed)
        emit preferencesChanged();
    savePreferences();
}

void RemoteBrowser::setSortAscending(bool value) {
    const bool changed = sortAscending_ != value;
    sortAscending_ = value;
    if (changed)
        emit preferencesChanged();
    savePreferences();
}

void RemoteBrowser::setFoldersFirst(bool value) {
    const bool changed = foldersFirst_ != value;
    foldersFirst_ = value;
    if (changed)
        emit preferencesChanged();
    savePreferences();
}

void RemoteBrowser::sort(SortField field) {
    // Choosing the current field again flips the direction, and another field starts ascending:
    // from name ascending, name gives name descending, and then size gives size ascending.
    if (field == sortField_) {
        setSortAscending(!sortAscending_);
        return;
    }
    setSortField(field);
    setSortAscending(true);
}

void RemoteBrowser::loadPreferences() {
    // The setters below save all four preferences at once. Without this flag the first of them
    // would overwrite the stored values not yet read with the initial ones.
    isLoadingPreferences_ = true;
    if (defaults_) {
        if (const std::optional<QString> text = defaults_->stringForKey(sortFieldKey))
            if (const std::optional<SortField> field = sortFieldFromRawValue(*text))
                setSortField(*field);
        // boolForKey alone can't tell a missing key from a stored false; the check lets a missing
        // key keep the initial value.
        if (defaults_->object(sortAscendingKey).isValid())
            setSortAscending(defaults_->boolForKey(sortAscendingKey));
        if (defaults_->object(foldersFirstKey).isValid())
            setFoldersFirst(defaults_->boolForKey(foldersFirstKey));
        setShowHidden(defaults_->boolForKey(showHiddenKey));
    }
    isLoadingPreferences_ = false;
}

void RemoteBrowser::savePreferences() {
    if (isLoadingPreferences_ || !defaults_)
        return;
    defaults_->set(sortFieldKey, rawValue(sortField_));
    defaults_->set(sortAscendingKey, sortAscending_);
    defaults_->set(foldersFirstKey, foldersFirst_);
    defaults_->set(showHiddenKey, showHidden_);
}

// ---- display order ---------------------------------------------------------------------------

QList<RemoteFile> RemoteBrowser::sorted(const QList<RemoteFile> &entries, SortField field, bool ascending,
                                        bool foldersFirst) {
    auto byName = [](const RemoteFile &a, const RemoteFile &b) {
        return RemoteFile::standardCompare(a.name, b.name) < 0;
    };
    // Descending order turns the comparison round instead of reversing the finished list. It stays
    // strict, as std::stable_sort requires, and equal entries keep their order in both directions.
    auto follow = [ascending](int comparison) { return ascending ? comparison < 0 : comparison > 0; };
    QList<RemoteFile> out = entries;
    std::stable_sort(out.begin(), out.end(), [&](const RemoteFile &a, const RemoteFile &b) {
        // Applies before the field and regardless of direction, so folders stay on top in
        // descending order too.
        if (foldersFirst && a.isDirectory() != b.isDirectory())
            return a.isDirectory();
        switch (field) {
        case SortField::name:
            return follow(RemoteFile::standardCompare(a.name, b.name));
        case SortField::size:
            // Ties go by name, ascending even when sizes descend: a with 5, b with 9 and c with 5
            // come out as b, a, c.
            if (a.size == b.size)
                return byName(a, b);
            return ascending ? a.size < b.size : a.size > b.size;
        case SortField::modified:
            // Entries without a date come after the dated ones in both directions. Past this test
            // either both have a date or neither has.
            if (a.modified.has_value() != b.modified.has_value())
                return a.modified.has_value();
            if (!a.modified || *a.modified == *b.modified)
                return byName(a, b);
            return ascending ? *a.modified < *b.modified : *a.modified > *b.modified;
        case SortField::kind: {
            const QString ka = kindKey(a.name);
            const QString kb = kindKey(b.name);
            if (ka == kb)
                return byName(a, b);
            return follow(RemoteFile::standardCompare(ka, kb));
        }
        }
        return false;
    });
    return out;
}

QList<RemoteFile> RemoteBrowser::visibleEntries() const {
    QList<RemoteFile> shown;
    // Filters and sorts a copy on each call; entries_ keeps the listing as received, so a changed
    // preference needs no new request to the server.
    for (const RemoteFile &e : entries_)
        if (showHidden_ || !e.name.startsWith(QLatin1Char('.')))
            shown.append(e);
    return sorted(shown, sortField_, sortAscending_, foldersFirst_);
}

QList<RemotePath::Crumb> RemoteBrowser::breadcrumbs() const {
    return ListedPath::breadcrumbs(currentPath_);
}

QString RemoteBrowser::unusableNameText() {
    return QStringLiteral(
        "A name can't be empty, \u201c.\u201d or \u201c..\u201d, or contain \u201c/\u201d.");
}

// ---- observed fields -------------------------------------------------------------------------

void RemoteBrowser::setState(const State &value) {
    // An equal value raises no signal, so observers hear of real changes only. The other setters
    // of this group work the same way.
    if (state_ == value)
        return;
    state_ = value;
    emit stateChanged();
}

void RemoteBrowser::setCurrentPath(const QString &value) {
    if (currentPath_ == value)
        return;
    currentPath_ = value;
    emit currentPathChanged();
}

void RemoteBrowser::setEntries(const QList<RemoteFile> &value) {
    if (entries_ == value)
        return;
    entries_ = value;
    emit entriesChanged();
}

void RemoteBrowser::setLoading(bool value) {
    if (isLoading_ == value)
        return;
    isLoading_ = value;
    emit isLoadingChanged();
}

void RemoteBrowser::setLastError(const std::optional<QString> &value) {
    if (lastError_ == value)
        return;
    lastError_ = value;
    emit lastErrorChanged();
}

void RemoteBrowser::setHistory(const QStringList &value) {
    if (history_ == value)
        return;
    history_ = value;
    emit historyChanged();
}

// ---- connecting ------------------------------------------------------------------------------

void RemoteBrowser::connectToSite(const std::optional<QString> &secret, Done done) {
    // A second call while connecting starts nothing, and its done runs at once without waiting for
    // the first attempt.
    if (state_.kind == State::Case::connecting)
        return finish(done);
    setState(State::connecting());
    setLastError(std::nullopt);

    // The browser may be destroyed while the worker runs. The worker therefore uses copies of the
    // site, the maker and the reader, and the object itself is touched only in the callback, after
    // the guard was tested.
    const QPointer<RemoteBrowser> guard(this);
    const TransferSite site = site_;
    const SessionMaker maker = maker_;
    const SecretReader secrets = secrets_;
    TransferWorkers::start([guard, site, maker, secrets, secret, done] {
        std::shared_ptr<TransferSession> session;
        QString start;
        std::optional<QString> failure;
        try {
            // A secret passed in wins over the stored one. The lookup is inside the try, so an
            // exception from it ends as a failed connection like any other.
            const std::optional<QString> used = secret ? secret : secrets(site);
            session = maker(site);
            session->connect(used);
            start = session->initialDirectory();
        } catch (...) {
            failure = TransferError::describe(std::current_exception());
        }
        TransferWorkers::onMainThread([guard, session, start, failure, done] {
            if (!guard)
                return;
            RemoteBrowser &b = *guard;
            if (failure) {
                Log::shared().error(kRemoteBrowserCategory, QStringLiteral("Connect to ") +
                                                                esc(b.site_.host) +
                                                                QStringLiteral(" failed: ") + esc(*failure));
                b.setState(State::failed(*failure));
                b.setLastError(failure);
                // Drops a session left from an earlier connection as well, so the failed state
                // never goes with a usable session.
                b.session_.reset();
                return finish(done);
            }
            // Must come before list, which refuses to work without a session. The state is already
            // connected while the first listing runs, and done is passed on to run after that
            // listing.
            b.session_ = session;
            Log::shared().info(kRemoteBrowserCategory,
                               QStringLiteral("Connected to ") + esc(b.site_.host) +
                                   QStringLiteral("; starting directory resolved to ") + esc(start));
            b.setState(State::connected());
            b.list(ListedPath::collapse(start), false, done);
        });
    });
}

void RemoteBrowser::disconnectFromSite(Done done) {
    const std::shared_ptr<TransferSession> session = session_;
    // Captures this directly, so it may run only at once or after the guard test below.
    auto reset = [this, done] {
        session_.reset();
        setEntries({});
        setHistory({});
        setCurrentPath(RemotePath::root);
        setState(State::disconnected());
        finish(done);
    };
    if (!session)
        return reset();
    // session_ stays set until the worker has disconnected and reset runs; the captured copy keeps
    // the session alive meanwhile.
    const QPointer<RemoteBrowser> guard(this);
    TransferWorkers::start([guard, session, reset] {
        session->disconnect();
        TransferWorkers::onMainThread([guard, reset] {
            if (guard)
                reset();
        });
    });
}

// ---- moving through folders ------------------------------------------------------------------

void RemoteBrowser::withSession(std::function<void(TransferSession &)> work,
                                std::function<void(const std::optional<QString> &)> then) {
    // Callers make sure that session_ is set, as the worker dereferences it unchecked. The copy
    // lets work finish on this session even if the browser drops it or is destroyed.
    const std::shared_ptr<TransferSession> session = session_;
    const QPointer<RemoteBrowser> guard(this);
    TransferWorkers::start([guard, session, work = std::move(work), then = std::move(then)] {
        std::optional<QString> failure;
        try {
            work(*session);
        } catch (...) {
            // Exceptions end here and travel on as text, so then learns of success by an empty
            // optional. It is not called at all once the browser is gone.
            failure = TransferError::describe(std::current_exception());
        }
        TransferWorkers::onMainThread([guard, failure, then] {
            if (guard)
                then(failure);
        });
    });
}

void RemoteBrowser::navigate(const QString &path, bool recordHistory, Done done) {
    list(RemotePath::normalize(path), recordHistory, std::move(done));
}

void RemoteBrowser::list(const QString &target, bool recordHistory, Done done) {
    if (!session_) {
        setLastError(TransferError::notConnected().errorDescription());
        return finish(done);
    }
    setLoading(true);
    // Shared by the two callbacks, which both outlive this call: the worker fills it, and the
    // second reads it only after the work has ended.
    auto listing = std::make_shared<QList<RemoteFile>>();
    withSession([listing, target](TransferSession &s) { *listing = ListedPath::list(s, target); },
                [this, listing, target, recordHistory, done](const std::optional<QString> &failure) {
                    if (failure) {
                        Log::shared().error(kRemoteBrowserCategory, QStringLiteral("List ") + esc(target) +
                                                                        QStringLiteral(" failed: ") +
                                                                        esc(*failure));
                        // The path, the entries and the history stay as they were, so a failed
                        // listing leaves the user in the folder last shown.
                        setLastError(failure);
                        setLoading(false);
                        return finish(done);
                    }
                    // Recorded only once the listing succeeded and before the path changes, since
                    // it is the folder being left that goes into the history. Listing the current
                    // folder again adds nothing.
                    if (recordHistory && currentPath_ != target)
                        setHistory(history_ + QStringList{currentPath_});
                    setCurrentPath(target);
                    setEntries(*listing);
                    setLastError(std::nullopt);
                    setLoading(false);
                    finish(done);
                });
}

void RemoteBrowser::open(const RemoteFile &entry, Done done) {
    // A link is let through because its kind doesn't tell whether it leads to a folder; the
    // listing will show that.
    if (entry.kind != RemoteFile::Kind::directory && entry.kind != RemoteFile::Kind::symlink)
        return finish(done);
    list(ListedPath::collapse(entry.path), true, std::move(done));
}

void RemoteBrowser::goUp(Done done) {
    if (currentPath_ == RemotePath::root)
        return finish(done);
    // Counts as a move of its own: after going up from "/a/b" to "/a", goBack leads to "/a/b"
    // again.
    list(ListedPath::parent(currentPath_), true, std::move(done));
}

void RemoteBrowser::goBack(Done done) {
    if (history_.isEmpty())
        return finish(done);
    QStringList rest = history_;
    const QString last = rest.takeLast();
    setHistory(rest);
    // Not recorded, or the folder being left would join the history and going back twice would
    // return to the start.
    list(ListedPath::collapse(last), false, std::move(done));
}

void RemoteBrowser::refresh(Done done) {
    if (state_.kind != State::Case::connected)
        return finish(done);
    list(currentPath_, false, std::move(done));
}

// ---- file operations -------------------------------------------------------------------------

void RemoteBrowser::fileOperation(std::function<void(TransferSession &)> work, Done done) {
    setLoading(true);
    withSession(std::move(work), [this, done](const std::optional<QString> &failure) {
        if (failure) {
            setLastError(failure);
            // The server refused or broke off the work, so the folder isn't listed again and the
            // error stays visible.
            setLoading(false);
            return finish(done);
        }
        // Cleared before the refresh, so an error seen afterwards comes from the new listing.
        // Loading goes off here and on again in list, and done waits for that listing.
        setLastError(std::nullopt);
        setLoading(false);
        refresh(done);
    });
}

void RemoteBrowser::createFolder(const QString &name, Done done) {
    if (!session_) {
        setLastError(TransferError::notConnected().errorDescription());
        return finish(done);
    }
    if (!ListedPath::isUsableName(name)) {
        setLastError(unusableNameText());
        return finish(done);
    }
    // Worked out now and captured by value, so moving to another folder before the worker gets to
    // it doesn't change where the new folder is made.
    const QString path = RemotePath::join(currentPath_, name);
    fileOperation([path](TransferSession &s) { ListedPath::createDirectory(s, path); }, std::move(done));
}

void RemoteBrowser::deleteItem(const RemoteFile &entry, Done done) {
    if (!session_) {
        setLastError(TransferError::notConnected().errorDescription());
        return finish(done);
    }
    const QString path = entry.path;
    // A link counts as no directory here, even when it leads to one.
    const bool isDirectory = entry.kind == RemoteFile::Kind::directory;
    fileOperation([path, isDirectory](TransferSession &s) { ListedPath::deleteItem(s, path, isDirectory); },
                  std::move(done));
}

void RemoteBrowser::rename(const RemoteFile &entry, const QString &newName, Done done) {
    if (!session_) {
        setLastError(TransferError::notConnected().errorDescription());
        return finish(done);
    }
    if (!ListedPath::isUsableName(newName)) {
        setLastError(unusableNameText());
        return finish(done);
    }
    const QString from = entry.path;
    // The new name goes into the entry's own folder, not the current one: "/a/b.txt" renamed to
    // "c.txt" becomes "/a/c.txt" wherever the browser stands.
    const QString to = RemotePath::join(ListedPath::parent(entry.path), newName);
    fileOperation([from, to](TransferSession &s) { ListedPath::rename(s, from, to); }, std::move(done));
}

void RemoteBrowser::upload(const QString &localPath, const ProgressCallback &progress, Done done) {
    if (!session_) {
        setLastError(TransferError::notConnected().errorDescription());
        return finish(done);
    }
    // Only the last component of the local path is kept: "/home/u/a.txt" sent while in "/pub" goes
    // to "/pub/a.txt". The progress callback is handed to the session as it is, and nothing here
    // moves its calls to the main thread.
    const QString remote = RemotePath::join(currentPath_, QFileInfo(localPath).fileName());
    fileOperation(
        [localPath, remote, progress](TransferSession &s) { s.upload(localPath, remote, progress); },
        std::move(done));
}

void RemoteBrowser::download(const RemoteFile &entry, const QString &localPath,
                             const ProgressCallback &progress, Done done) {
    if (!session_) {
        setLastError(TransferError::notConnected().errorDescription());
        return finish(done);
    }
    // Doesn't go through fileOperation, because a download leaves the remote folder unchanged and
    // needs no new listing.
    setLoading(true);
    const QString remote = entry.path;
    withSession(
        [remote, localPath, progress](TransferSession &s) { s.download(remote, localPath, progress); },
        [this, done](const std::optional<QString> &failure) {
            // Empty after a success, which also clears an earlier error.
            setLastError(failure);
            setLoading(false);
            finish(done);
        });
}

} // namespace TrevantaKit
