#pragma once

#include "Settings/SetupState.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// What the folder rows and the setup's problems tell about a folder and the disk it lives on (built in
// or plugged in, the volume's name, its comparison key, whether it is this computer's own disk),
// gathered away from the main thread: a look at a folder whose disk or server stops answering
// holds whoever asks for as long as it does. Main thread. A folder's facts are gathered on a worker at
// the first question and again once they are older than `freshFor`; one gathering per folder at a
// time. One that has not come back after `lateAfter` is late: the folder shows "not responding" until
// it does, and the facts it brings are applied then.
class VolumeFactsCache : public QObject {
    Q_OBJECT
public:
    struct Facts {
        // As VolumeFacts::isInternal answers.
        std::optional<bool> internal;
        // As PanelFolderRowTexts::volumeName answers.
        QString volumeName;
        // As SetupState::directLook answers.
        QString comparisonKey;
        bool local = true;
        friend bool operator==(const Facts &, const Facts &) = default;
    };
    // How one folder's facts are found; runs on a worker.
    using Gatherer = std::function<Facts(const QString &path)>;

    static constexpr std::chrono::milliseconds lateAfter{2000};
    static constexpr std::chrono::milliseconds freshFor{60000};

    explicit VolumeFactsCache(Gatherer gatherer = {}, QObject *parent = nullptr);
    ~VolumeFactsCache() override;

    // The one the views share; made on first use, on the main thread, and kept to the end.
    static VolumeFactsCache &shared();
    // The facts of a folder, asking its disk now. Any thread; may wait as long as the disk does.
    static Facts gather(const QString &path);

    // What is known of the folder now; nothing before its first gathering came back. Starts a
    // gathering when none is out and what is known is missing or old.
    std::optional<Facts> facts(const QString &path);
    // Whether the folder's gathering is out longer than `lateAfter`.
    bool isLate(const QString &path) const;
    // Gathers the folders' facts again and calls `done` on the main thread once all came back or
    // `lateAfter` passed, whichever is first.
    void refresh(const QStringList &paths, std::function<void()> done);
    // What the setup's problems ask, from what is known: a folder not known yet compares by its
    // standardized path and counts as on this computer's own disk, as a volume that cannot be asked
    // does; its facts are asked for meanwhile.
    SetupState::FolderLook look();

signals:
    // A folder's facts came, or its gathering became late.
    void changed(const QString &path);

private:
    struct Entry {
        std::optional<Facts> facts;
        std::chrono::steady_clock::time_point gathered;
        bool out = false;
        bool late = false;
        // Tells a late answer from the gathering that replaced it.
        quint64 round = 0;
    };

    void startGathering(const QString &path, Entry &entry);
    void arrived(const QString &path, quint64 round, const Facts &facts);
    void becameLate(const QString &path, quint64 round);
    void settleWaiters(bool timedOut, quint64 waiter = 0);

    struct Waiter {
        quint64 id = 0;
        QStringList paths;
        std::function<void()> done;
    };

    Gatherer gatherer_;
    QHash<QString, Entry> entries_;
    QList<Waiter> waiters_;
    quint64 nextWaiter_ = 0;
};
