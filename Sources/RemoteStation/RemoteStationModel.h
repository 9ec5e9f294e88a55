#pragma once

#include "RemoteStation/RemoteStationEngine.h"
#include "RemoteStation/RemoteStationSettings.h"
#include "RemoteStation/SendFolderSummary.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class CancelFlag;
class UserDefaults;

// The observable state of a computer in the Remote Station role: its settings, the phase of the
// current send, the state of the link to the Backup Station, send progress and the last result per
// folder. It forwards the person's actions to its engine. Main thread only; one per process.
class RemoteStationModel : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { failed, idle, sending };
        Kind kind = Kind::idle;
        // The reason shown for a failed phase.
        QString text;

        static Phase failed(const QString &text) { return {Kind::failed, text}; }
        static Phase idle() { return {Kind::idle, {}}; }
        static Phase sending() { return {Kind::sending, {}}; }
        friend bool operator==(const Phase &, const Phase &) = default;
    };

    struct Link {
        enum class Kind { offline, unknown, notPaired, checking, online, keyRefused };
        Kind kind = Kind::unknown;
        // Why the Backup Station cannot be used (offline only); empty when no reason is known.
        QString text;

        static Link offline(const QString &text) { return {Kind::offline, text}; }
        static Link unknown() { return {Kind::unknown, {}}; }
        static Link notPaired() { return {Kind::notPaired, {}}; }
        static Link checking() { return {Kind::checking, {}}; }
        static Link online() { return {Kind::online, {}}; }
        static Link keyRefused() { return {Kind::keyRefused, {}}; }
        friend bool operator==(const Link &, const Link &) = default;
    };

    explicit RemoteStationModel(std::shared_ptr<UserDefaults> defaults, QObject *parent = nullptr);

    UserDefaults &defaults() const { return *defaults_; }
    std::shared_ptr<RemoteStationEngine> engine() const { return engine_; }
    void setEngine(std::shared_ptr<RemoteStationEngine> engine) { engine_ = std::move(engine); }

    const RemoteStationSettings &settings() const { return settings_; }
    // Every write stores the settings when they changed.
    void setSettings(const RemoteStationSettings &settings);
    // Changes settings in place: one write, one store.
    void updateSettings(const std::function<void(RemoteStationSettings &)> &change);

    const Phase &phase() const { return phase_; }
    void setPhase(const Phase &phase);
    const Link &link() const { return link_; }
    void setLink(const Link &link);
    std::optional<double> progressFraction() const { return progressFraction_; }
    void setProgressFraction(std::optional<double> fraction);
    const std::optional<QString> &progressLine() const { return progressLine_; }
    void setProgressLine(const std::optional<QString> &line);
    const QHash<QUuid, QString> &folderResult() const { return folderResult_; }
    // Replaces the result texts; a summary whose text no longer matches is dropped with it.
    void setFolderResult(const QHash<QUuid, QString> &results);
    // The outcome of each folder's last send as counts, beside its text, so that views judge a
    // failure by what happened rather than by the words of the text.
    const QHash<QUuid, SendFolderSummary> &folderSummaries() const { return folderSummaries_; }
    // Records the folders of a finished send (the others keep their last result): one change.
    void recordFolderResults(const QHash<QUuid, SendFolderSummary> &latest);
    // The folder's last send failed or had errors.
    bool folderHasProblem(const QUuid &id) const;

    void send(const QString &reason);
    void stop();
    void testLink();
    // Pairs through the engine; `done` runs once on the main thread. Without an engine it fails at
    // once and changes nothing. A raised `cancel` stops the pairing unless the Backup Station's side
    // is already in place.
    void pair(const BackupStationTarget &target, const QString &password,
              RemoteStationEngine::PairCompletion done,
              RemoteStationEngine::HostKeyConfirmation confirmHostKey = {},
              std::shared_ptr<CancelFlag> cancel = nullptr,
              RemoteStationEngine::NamesakeConfirmation replaceNamesakes = {},
              RemoteStationEngine::NewFolderConfirmation makeNewFolder = {});

signals:
    void settingsChanged();
    void phaseChanged();
    void linkChanged();
    void progressFractionChanged();
    void progressLineChanged();
    void folderResultChanged();

private:
    void persistSettings(const RemoteStationSettings &oldValue);

    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<RemoteStationEngine> engine_;
    RemoteStationSettings settings_;
    Phase phase_;
    Link link_;
    std::optional<double> progressFraction_;
    std::optional<QString> progressLine_;
    QHash<QUuid, QString> folderResult_;
    QHash<QUuid, SendFolderSummary> folderSummaries_;
};
