/*
 * Holds the Remote Station's state behind setters that compare, store and then signal, so that
 * observers hear of real changes and not of repeated writes. Settings also go to the user defaults
 * as JSON bytes under one key. Folder results live in two hashes, texts and counts, which both
 * writers keep in step. The person's actions go on to the engine, which is handed this model to
 * report into; without an engine, sending logs an error and pairing fails through its callback.
 */
#include "RemoteStation/RemoteStationModel.h"

#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"

RemoteStationModel::RemoteStationModel(std::shared_ptr<UserDefaults> defaults, QObject *parent)
    : QObject(parent), defaults_(std::move(defaults)), settings_(RemoteStationSettings::load(*defaults_)) {
    // Set without a signal, since nothing can be connected yet. With a stored pairing the link
    // keeps its default, unknown, until someone sets it.
    if (!settings_.backupStation)
        link_ = Link::notPaired();
}

void RemoteStationModel::setSettings(const RemoteStationSettings &settings) {
    const RemoteStationSettings old = settings_;
    settings_ = settings;
    // Observers hear of the change before it is stored. A slot may set the settings again;
    // persistSettings then compares and writes whatever settings_ holds by that time.
    if (!(old == settings_))
        emit settingsChanged();
    persistSettings(old);
}

void RemoteStationModel::updateSettings(const std::function<void(RemoteStationSettings &)> &change) {
    // The change works on a copy, so observers never meet half-changed settings.
    RemoteStationSettings changed = settings_;
    change(changed);
    setSettings(changed);
}

void RemoteStationModel::persistSettings(const RemoteStationSettings &oldValue) {
    if (settings_ == oldValue)
        return;
    defaults_->set(RemoteStationSettings::defaultsKey, settings_.toJsonBytes());
}

void RemoteStationModel::setPhase(const Phase &phase) {
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void RemoteStationModel::setLink(const Link &link) {
    if (link_ == link)
        return;
    link_ = link;
    emit linkChanged();
}

void RemoteStationModel::setProgressFraction(std::optional<double> fraction) {
    if (progressFraction_ == fraction)
        return;
    progressFraction_ = fraction;
    emit progressFractionChanged();
}

void RemoteStationModel::setProgressLine(const std::optional<QString> &line) {
    if (progressLine_ == line)
        return;
    progressLine_ = line;
    emit progressLineChanged();
}

void RemoteStationModel::setFolderResult(const QHash<QUuid, QString> &results) {
    if (folderResult_ == results)
        return;
    folderResult_ = results;
    // A summary with the text “12 sent” stays when the folder's new text is “12 sent” too, and
    // goes when it reads “failed”; otherwise folderHasProblem would judge by an outcome no longer
    // shown.
    for (auto it = folderSummaries_.begin(); it != folderSummaries_.end();) {
        if (folderResult_.value(it.key()) != it.value().text())
            it = folderSummaries_.erase(it);
        else
            ++it;
    }
    emit folderResultChanged();
}

void RemoteStationModel::recordFolderResults(const QHash<QUuid, SendFolderSummary> &latest) {
    bool changed = false;
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        const QString text = it.value().text();
        // value() gives an empty text for a folder without a result, which would equal a summary
        // whose text is empty; contains() tells that first result apart.
        if (folderResult_.value(it.key()) != text || !folderResult_.contains(it.key()) ||
            !(folderSummaries_.value(it.key()) == it.value()))
            changed = true;
        folderResult_.insert(it.key(), text);
        folderSummaries_.insert(it.key(), it.value());
    }
    if (changed)
        emit folderResultChanged();
}

bool RemoteStationModel::folderHasProblem(const QUuid &id) const {
    const auto found = folderSummaries_.constFind(id);
    return found != folderSummaries_.cend() && found.value().hasProblem();
}

void RemoteStationModel::send(const QString &reason) {
    if (!engine_) {
        Log::shared().error(QStringLiteral("send"),
                            QStringLiteral("Send Now: no send engine (not built yet)"));
        return;
    }
    engine_->send(*this, reason);
}

void RemoteStationModel::stop() {
    if (engine_)
        engine_->stop(*this);
}

void RemoteStationModel::testLink() {
    if (engine_)
        engine_->testLink(*this);
}

void RemoteStationModel::pair(const BackupStationTarget &target, const QString &password,
                              RemoteStationEngine::PairCompletion done,
                              RemoteStationEngine::HostKeyConfirmation confirmHostKey,
                              std::shared_ptr<CancelFlag> cancel,
                              RemoteStationEngine::NamesakeConfirmation replaceNamesakes,
                              RemoteStationEngine::NewFolderConfirmation makeNewFolder) {
    if (!engine_) {
        // Runs before this method returns, so the caller's own state must be ready by then. An
        // empty `done` is skipped because calling it would throw.
        if (done)
            done(QStringLiteral("The operation couldn’t be completed: this feature is not supported."));
        return;
    }
    engine_->pair(*this, target, password, std::move(done), std::move(confirmHostKey), std::move(cancel),
                  std::move(replaceNamesakes), std::move(makeNewFolder));
}
