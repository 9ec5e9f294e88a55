#pragma once

#include "FuseDiskImage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <ostream>
#include <vector>

// Folders whose names differ only in letter case, as two cards bring them, on a disk that folds case:
// the cases that both the copy engine and the SSH collection meet, with the delete rule on.
struct FolderTwinsCase {
    const char *name;
    FuseDiskImage::Format format;
    // The second folder's photo has the first one's size and date rather than a size of its own.
    bool sameSize;
    // Both folders are at the source in one run; otherwise the first is archived and deleted by a run
    // before the other folder appears.
    bool oneRun;
};

inline void PrintTo(const FolderTwinsCase &c, std::ostream *out) {
    *out << c.name;
}

// exFAT and NTFS that ignores case, each with twins of one size and of two, in one run and in two.
inline std::vector<FolderTwinsCase> folderTwinsCases() {
    using Format = FuseDiskImage::Format;
    return {
        {"exFATSameSizeTwoRuns", Format::exfat, true, false},
        {"exFATOtherSizeTwoRuns", Format::exfat, false, false},
        {"exFATSameSizeOneRun", Format::exfat, true, true},
        {"exFATOtherSizeOneRun", Format::exfat, false, true},
        {"NTFSIgnoringCaseSameSizeTwoRuns", Format::ntfsIgnoringCase, true, false},
        {"NTFSIgnoringCaseOtherSizeTwoRuns", Format::ntfsIgnoringCase, false, false},
        {"NTFSIgnoringCaseSameSizeOneRun", Format::ntfsIgnoringCase, true, true},
        {"NTFSIgnoringCaseOtherSizeOneRun", Format::ntfsIgnoringCase, false, true},
    };
}

// One photo under a folder name and under its twin.
struct FolderTwinPhoto {
    QString first;
    QString second;
    int size;
};

inline QList<FolderTwinPhoto> folderTwinPhotos() {
    return {
        {QStringLiteral("Shoot/a.jpg"), QStringLiteral("shoot/a.jpg"), 90000},
        {QStringLiteral("DCIM/100CANON/img_0001.jpg"), QStringLiteral("dcim/100canon/img_0001.jpg"), 40000},
    };
}

// Bytes that differ from every other file's: the file's own name in them.
inline QByteArray namedContent(const QString &name, int size) {
    QByteArray bytes = (name + QLatin1Char('|')).toUtf8();
    while (bytes.size() < size)
        bytes += bytes;
    return bytes.left(size);
}

// The second folder's photo: of the first one's size, or of a size of its own.
inline QByteArray folderTwinSecondContent(const FolderTwinsCase &c, const FolderTwinPhoto &photo) {
    return namedContent(photo.second, c.sameSize ? photo.size : photo.size + 1000);
}
