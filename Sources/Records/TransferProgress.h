#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <QList>

#include <optional>

struct ETAEstimator;

// The progress of one source while it is backed up; a plain value that travels between threads.
struct TransferProgress {
    enum class Phase { listing, copying, finishing };

    Phase phase = Phase::listing;
    // Files found so far.
    int listed = 0;
    // Files to be copied, and how many of them have been handled (successfully or not).
    int filesTotal = 0;
    int filesDone = 0;
    // Bytes to be copied; bytes of every file handled so far plus, during a large copy, the bytes of the
    // current file written so far.
    qint64 bytesTotal = 0;
    qint64 bytesDone = 0;
    // When the copying phase began.
    std::optional<QDateTime> copyStarted;
    // The file being copied, below its source folder, components joined by "/".
    std::optional<QString> currentFile;
    qint64 currentFileDone = 0;
    qint64 currentFileSize = 0;

    // From this size on the byte progress of a single file is tracked and shown (20 MiB).
    static constexpr qint64 largeFileBytes = 20971520;

    // The one-line status of the source: "listing… 1,234 files", "3 of 10 files · 1.2 MB · about 4 min left",
    // "finishing…".
    QString statusLine(const QDateTime &now, const ETAEstimator &estimator) const;
    // How far the source is, 0 to 1; nothing while listing.
    std::optional<double> fraction() const;
    // How far several sources are together, by bytes where any bytes are known, else by files.
    static std::optional<double> overallFraction(const QList<TransferProgress> &values);
    // 0 to 100, only for a current file of at least largeFileBytes.
    std::optional<int> currentFilePercent() const;
    // The last path component of the current file.
    std::optional<QString> currentFileName() const;
    // The name, followed by " — 37 %" where a percentage is known.
    std::optional<QString> currentFileText() const;
    // "less than a minute left", "about 12 min left", "about 2 h 5 min left".
    static QString timeLeftText(double secondsLeft);

    friend bool operator==(const TransferProgress &, const TransferProgress &) = default;
};
