#pragma once

#include "RemoteStation/LocalSendFile.h"
#include "RemoteStation/SendFolderSummary.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

struct SendBatch;

// Deletes here the files of a batch whose very bytes the Backup Station holds under their names. Size
// and date only say that a file may be this one: another station's photo can share both, so nothing
// goes before the Backup Station's bytes are read and found to be those read here.
class ConfirmedDeletion {
public:
    // The batch outlives this.
    explicit ConfirmedDeletion(const SendBatch &batch);

    // Asks the Backup Station what the files' names below the folder hold there, a few at a time, and
    // deletes here at once each file whose bytes there are those read here (`here`, by path): nothing
    // else happens between an answer and the deletions it allows. Returns the files found holding other
    // bytes there, or none that can be read. A file not read here (it changed after it was walked) is in
    // no part and stays; one the Backup Station could not be asked about is an error and stays. The
    // folders of deleted files go to `emptiedParents`.
    QList<LocalSendFile> run(const QList<LocalSendFile> &files, const QString &into,
                             const QHash<QString, QByteArray> &here, SendFolderSummary &summary,
                             QSet<QString> &emptiedParents) const;

private:
    // How the deletion of one file here went.
    struct Removal {
        bool removed = false;
        // It is no longer the file whose bytes were read.
        bool changed = false;
        QString error;
    };

    // The files, parted into the questions asked about them.
    static QList<std::pair<qsizetype, qsizetype>> questions(const QList<LocalSendFile> &asked);
    // Deletes the files here, several at once, each while it is still the file whose bytes were read.
    QList<Removal> removeAll(const QList<LocalSendFile> &toGo) const;
    // Deletes the file here while it is still the file whose bytes were read. Safe on several threads.
    Removal removeHere(const LocalSendFile &file) const;
    // Counts and logs how the deletion of a file here went.
    void noteRemoval(const LocalSendFile &file, const Removal &removal, SendFolderSummary &summary,
                     QSet<QString> &emptiedParents) const;

    const SendBatch &batch_;
};
