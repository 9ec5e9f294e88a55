#pragma once

#include "App/KeptFiles.h"
#include "Records/StaleAlarm.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// What the Backup Station model needs of its watch over the Remote Stations that send to it: whether
// any station sends here, whether one is overdue, and the start of its periodic scan. The station
// network provides the watch (it sits above the application core and is handed in); until it does,
// the model runs with NoSendingStations.
class SendingWatch : public QObject {
    Q_OBJECT
public:
    // How the model configures the watch it is given.
    struct Config {
        StaleAlarm alarm{93'600, 86'400};
        // The destination folder, none while it is not set.
        std::function<std::optional<QString>()> destination;
        // ~/Library/Logs/Quor/receive-push.log
        QString logPath;
        std::shared_ptr<UserDefaults> defaults;
        std::function<void(const QString &id, const QString &title, const QString &body)> notify;
        std::function<void(const QString &id)> clearNotice;
        // The names of the destination's folders that hold this computer's own backups of its
        // sources; check-in records found there are copies.
        std::function<QStringList()> copyFolders;
    };

    using QObject::QObject;

    // At least one station sends to this computer.
    virtual bool hasStations() const = 0;
    // At least one station's check-in is overdue.
    virtual bool hasStaleStations() const = 0;
    // One sentence per overdue station, for the status area; none without a station network.
    virtual QStringList staleWarnings() const { return {}; }
    // One sentence per folder where stations send but cannot check in, with what to do.
    virtual QStringList folderProblems() const { return {}; }
    // Once only: the periodic scan, and one scan at once.
    virtual void start() = 0;
    // The folders of files that stations' sends replaced, in the destination, with their sizes.
    virtual QList<KeptFiles> keptFiles() const { return {}; }

signals:
    void stationsChanged();
    void keptFilesChanged();
};

// The watch of a Backup Station that has no station network: no stations, nothing to start.
class NoSendingStations : public SendingWatch {
    Q_OBJECT
public:
    using SendingWatch::SendingWatch;
    bool hasStations() const override { return false; }
    bool hasStaleStations() const override { return false; }
    void start() override {}
};
