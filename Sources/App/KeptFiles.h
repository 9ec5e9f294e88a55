#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// A folder where the receive helper keeps the files that Remote Stations' sends replaced (another file
// of the same name arrived), and how much they take: they fill the destination disk like backups do,
// and nothing removes them but a person.
// A backup of this computer keeps the archive files it replaces in the destination's own kept folder too,
// each run in a folder of its own ("<date>_<time>_<archive folder>_backup", "…_backup-2" and on).
struct KeptFiles {
    QString folder;
    qint64 bytes = 0;
    // Who replaced what is kept there: the folder holds the files of backups' runs, of sends, or both.
    bool byBackups = false;
    bool bySends = true;

    // Whether a folder in a kept folder, by its name, holds what one backup run replaced.
    static bool isBackupRunFolder(const QString &name);
    // The kept folder's entry for `folder`, holding the folders `runFolders` (their names).
    static KeptFiles of(const QString &folder, qint64 bytes, const QStringList &runFolders);
    // "sends", "backups" or "backups and sends": who replaced the files kept in all of the folders.
    static QString replacedBy(const QList<KeptFiles> &kept);

    // "Files that <backups and/or sends> replaced: <size>, kept in <folder>", followed by " and <n> more
    // folder(s)" when there are several (the largest is named); nothing without any.
    static std::optional<QString> summaryText(const QList<KeptFiles> &kept);

    friend bool operator==(const KeptFiles &, const KeptFiles &) = default;
};
