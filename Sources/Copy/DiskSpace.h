#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Free and total bytes of the volume that holds the destination, graded against thresholds, and the
// short texts the windows show for them.
struct DiskSpace {
    qint64 free = 0;
    qint64 total = 0;

    enum class Level { ok = 0, low = 1, critical = 2 };
    // Fractions of the total size that must stay free.
    struct Thresholds {
        double low = 0.15;
        double critical = 0.05;
        friend bool operator==(const Thresholds &, const Thresholds &) = default;
    };

    // The volume of the folder at the path; nothing for a missing folder or an unreadable volume.
    static std::optional<DiskSpace> measure(const QString &path);
    // The choice behind measure(): free is the space for important use when above 0, else the plain
    // available space, else 0; nothing without a total above 0.
    static std::optional<DiskSpace> fromCapacities(std::optional<qint64> importantAvailable,
                                                   std::optional<qint64> total,
                                                   std::optional<qint64> available);

    Level level(const Thresholds &thresholds) const;
    double freeFraction() const;
    double usedFraction() const;
    // "12.3 GB", "12.3 GB free", "12.3 GB free of 500 GB".
    QString freeText() const;
    QString freeLabel() const;
    QString summary() const;

    // "1.5 TB", "12 GB", "250 MB", "1000 GB"; below 1 MB the file-size text.
    static QString shortText(qint64 bytes);
    // "less than a day left", "about 3 days left", "about 2 years left".
    static QString daysLeftText(double days);

    static std::optional<Level> levelFromRawValue(int raw);

    friend bool operator==(const DiskSpace &, const DiskSpace &) = default;
};

// The summary, and " · " with the days left when there is an estimate.
QString diskSpaceCaption(const DiskSpace &space, std::optional<double> daysLeft);
