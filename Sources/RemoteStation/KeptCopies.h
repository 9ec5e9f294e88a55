#pragma once

#include "RemoteStation/SendFolderTree.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The files a station folder keeps because sends replaced them, and which of them hold bytes that the
// visible archive of that folder holds too: those copies add nothing, and a person may remove them.
// Works beneath the station folder without following a link; any thread, one call at a time.
class KeptCopies {
public:
    struct Copy {
        // Paths below the station folder: the kept copy, and a visible file with the same bytes.
        QString keptRel;
        SendFolderTree::Stamp keptStamp;
        QString twinRel;
        SendFolderTree::Stamp twinStamp;
        QByteArray hash;
    };

    struct Found {
        QString stationFolder;
        // Every file in the kept folder, and the bytes they take.
        qint64 keptCount = 0;
        qint64 keptBytes = 0;
        // Those whose bytes are also in the visible archive.
        QList<Copy> alsoInArchive;

        qint64 count() const { return alsoInArchive.size(); }
        qint64 bytes() const;
    };

    struct Removed {
        qint64 count = 0;
        qint64 bytes = 0;
        // Copies left because they, or their twin in the archive, changed since they were found.
        qint64 changed = 0;
        // Copies left because a receive kept placing files in the station folder past the wait.
        qint64 busy = 0;
        qint64 errors = 0;
    };

    // What the kept folder of the station folder holds, and which copies the archive holds too.
    static Found find(const QString &stationFolder);
    // How long a removal waits for a receive that is placing files in the station folder. A placing takes
    // seconds; a person who pressed the button is told rather than kept waiting for a stuck one.
    static constexpr std::chrono::milliseconds lockWait{std::chrono::seconds(30)};

    // Removes the copies found, each only while it is still the file found and its twin in the archive
    // still holds its bytes; then the kept folders they emptied. Holds the station folder's placing lock
    // meanwhile, so that no receive keeps a file aside or places one while copies go: a file being kept
    // aside is for a moment both the copy and the visible file.
    static Removed remove(const Found &found, std::chrono::milliseconds waitForReceives = lockWait);
};
