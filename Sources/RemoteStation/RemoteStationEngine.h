#pragma once

#include "RemoteStation/BackupStationPairing.h"
#include "RemoteStation/BackupStationTarget.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CancelFlag;
class RemoteStationModel;

// What a Remote Station's model asks of the engine that acts for it. Called on the main thread;
// the first three return at once and report through the model's fields.
class RemoteStationEngine {
public:
    // Called once on the main thread: nothing on success, else the message to show.
    using PairCompletion = std::function<void(const std::optional<QString> &error)>;
    // Asked, on a worker thread, before the password goes to a Backup Station met for the first
    // time; returns whether the person trusts the key with the fingerprint shown.
    using HostKeyConfirmation = TrevantaKit::SFTPSession::HostKeyConfirmation;
    // Asked, on a worker thread, before another station's key under this station's name is
    // replaced; without one the pairing fails there and replaces nothing.
    using NamesakeConfirmation = BackupStationPairing::NamesakeConfirmation;
    // Asked, on a worker thread, before a station folder is made new inside an empty folder of the
    // Backup Station's system disk; without one the pairing fails there and makes nothing.
    using NewFolderConfirmation = BackupStationPairing::NewFolderConfirmation;

    virtual ~RemoteStationEngine() = default;

    virtual void send(RemoteStationModel &model, const QString &reason) = 0;
    virtual void stop(RemoteStationModel &model) = 0;
    virtual void testLink(RemoteStationModel &model) = 0;
    // A raised `cancel` ends the pairing with an error at its next step, until the Backup Station's
    // side is installed; from then on it runs to its end and stores the pairing.
    virtual void pair(RemoteStationModel &model, const BackupStationTarget &target, const QString &password,
                      PairCompletion done, HostKeyConfirmation confirmHostKey,
                      std::shared_ptr<CancelFlag> cancel = nullptr,
                      NamesakeConfirmation replaceNamesakes = {},
                      NewFolderConfirmation makeNewFolder = {}) = 0;
};
