#pragma once

#include "SSH/StationEntry.h"
#include "Settings/SSHTarget.h"

#include <QList>
#include <QStringList>

#include <exception>
#include <optional>

// What a look at one file of the station folder found, links never followed.
struct StationFileState {
    enum class Kind {
        // A regular file reached through real folders only; `entry` holds its size and date.
        file,
        // Nothing is at the path any more.
        gone,
        // Something is there, but not a regular file reached through real folders only (a folder on
        // the way or the file itself is a link, a file where a folder should be, a folder where the
        // file should be); `reason` says what.
        refused,
    };
    Kind kind = Kind::gone;
    StationEntry entry;
    QString reason;
};

// One file's look among several: its state, or why it could not be looked at (`failure` set).
struct StationFileLook {
    StationFileState state;
    std::exception_ptr failure;
};

// What the collection of an SSH source needs of the station folder. Every operation blocks and may
// throw; they are called from the source's worker thread only. Relative paths are taken byte for
// byte as the listing gave them.
class StationFiles {
public:
    virtual ~StationFiles() = default;

    // The station; also the target of the rsync pull.
    virtual const SSHTarget &target() const = 0;
    // Every regular file below the station folder (links are never followed). Names that could not
    // stand as a local file name (empty, holding "/" or NUL, or not UTF-8, so that they could not be
    // given back to the server byte for byte) are left out and, when asked for, reported in
    // `unusable` (the folder's relative path, "/" and the name). A folder below the station folder
    // that the server refuses to list is left out and reported in `unlisted` (its relative path,
    // ": " and the server's reason); the station folder itself unlistable throws.
    virtual QList<StationEntry> listFiles(QStringList *unusable = nullptr,
                                          QStringList *unlisted = nullptr) = 0;
    // The file as it is now: every folder from the station folder down and the file itself looked at
    // without following a link.
    virtual StationFileState check(const QString &rel) = 0;
    // Whether the folder and every folder above it up to the station folder is a real folder; the
    // reason when not. Answers may be remembered until forgetFolders().
    virtual std::optional<QString> folderProblem(const QString &folderRel) = 0;
    virtual void forgetFolders() = 0;
    // The file's current size and date; nothing when it is gone or no longer a regular file reached
    // through real folders.
    std::optional<StationEntry> info(const QString &rel) {
        const StationFileState state = check(rel);
        return state.kind == StationFileState::Kind::file ? std::optional(state.entry) : std::nullopt;
    }
    virtual void deleteFile(const QString &rel) = 0;
    // check() of each file, in the order given; a station that can be asked several things at once is.
    // All the looks are made together, at the moment of the call.
    virtual QList<StationFileLook> checkEach(const QStringList &rels) {
        QList<StationFileLook> looks;
        for (const QString &rel : rels) {
            StationFileLook look;
            try {
                look.state = check(rel);
            } catch (...) {
                look.failure = std::current_exception();
            }
            looks.append(look);
        }
        return looks;
    }
    // deleteFile() of each file, together; each file's failure in the order given, null where deleted.
    virtual QList<std::exception_ptr> deleteEach(const QStringList &rels) {
        QList<std::exception_ptr> failures;
        for (const QString &rel : rels) {
            try {
                deleteFile(rel);
                failures.append(nullptr);
            } catch (...) {
                failures.append(std::current_exception());
            }
        }
        return failures;
    }
    // Removes a folder that holds nothing but ".DS_Store" files, after making sure it and every
    // folder above it is a real folder; true when removed. When they are not, nothing is removed
    // and `refused` says why.
    virtual bool removeFolderIfEmpty(const QString &rel, QString *refused = nullptr) = 0;
};
