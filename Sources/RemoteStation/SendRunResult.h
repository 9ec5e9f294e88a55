#pragma once

#include "RemoteStation/LinkError.h"
#include "RemoteStation/SendFolderSummary.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What one send run came to.
struct SendRunResult {
    struct Folder {
        // The send folder's identity.
        QUuid id;
        // The folder's name as the run shows it.
        QString name;
        SendFolderSummary summary;

        friend bool operator==(const Folder &, const Folder &) = default;
    };

    QDateTime started;
    // When the last folder was done, before the check-in was written.
    QDateTime finished;
    // One entry per switched-on folder, in the order of the settings.
    QList<Folder> folders;
    bool checkInWritten = false;
    std::optional<QString> checkInError;
    // The Backup Station refused the check-in's login (so every step of the run): the link is no
    // longer "online".
    LinkError::Refusal linkRefusal = LinkError::Refusal::none;

    qint64 filesSent() const;
    qint64 bytesSent() const;
    // Folders with a failure text or at least one error.
    qint64 failures() const;
    // Any folder was stopped.
    bool stopped() const;
    // "sent <n> file(s) (<size>)", then " — <f> folder(s) with problems", then " — stopped".
    QString summaryText() const;

    friend bool operator==(const SendRunResult &, const SendRunResult &) = default;
};
