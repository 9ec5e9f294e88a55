#pragma once

#include "RemoteStation/BackupStationLink.h"
#include "RemoteStation/LocalSendFile.h"
#include "RemoteStation/SendFolderSummary.h"
#include "RemoteStation/SendFolderTree.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class CancelFlag;

// The steps of one folder's send that work on a batch of its files: what they were walked as here, the
// link to the Backup Station and the flag that stops them. Counts and logs into the folder's summary.
struct SendBatch {
    // How many bytes of names one question about contents carries; the helper takes at most 4 MiB.
    static constexpr qsizetype hashNamesPerQuestion = 1 << 20;

    const SendFolderTree &tree;
    const QHash<QString, SendFolderTree::Stamp> &stamps;
    BackupStationLink &link;
    const QString &logName;
    const CancelFlag &cancel;
    qint64 deleteAfterDays = 0;

    // The files' paths, as a listing of named files asks for them.
    static QStringList relsOf(const QList<LocalSendFile> &files);

    // Sends the files into the remote folder and returns those that the listing afterwards confirms
    // and that are still the files walked. The rest are errors, named in the log; a listing that
    // can't be read afterwards fails the folder. Files that the receive helper archived beside another
    // station's photo of their name go to `besideArrived` (no error: they are confirmed where they went).
    // `keptAside` gets the files whose arrival the receive helper said made it keep another file aside;
    // `placingUntold` those sent by a receive that told nothing of its placing (an earlier version), of
    // which that is not known.
    QList<LocalSendFile> send(const QList<LocalSendFile> &files, const QString &into,
                              SendFolderSummary &summary, QSet<QString> *keptAside = nullptr,
                              QList<LocalSendFile> *besideArrived = nullptr,
                              QSet<QString> *placingUntold = nullptr) const;

    // Those of the files whose very bytes the Backup Station holds under their names below the folder,
    // read here and there now. Deletes nothing; a file that could not be asked about is an error.
    QList<LocalSendFile> heldThere(const QList<LocalSendFile> &files, const QString &into,
                                   SendFolderSummary &summary) const;

private:
    // One transfer of send(), whose files hold no letter-case twins.
    QList<LocalSendFile> transfer(const QList<LocalSendFile> &files, const QString &into,
                                  SendFolderSummary &summary, QSet<QString> &keptAside,
                                  QList<LocalSendFile> &besideArrived, QSet<QString> &placingUntold) const;
};
