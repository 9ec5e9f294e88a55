/*
 * Turns a file system's block counts into free and total bytes, then grades and phrases them.
 * measure() hands its counts to fromCapacities(), which refuses a total of zero or less. The
 * fractions, levels and texts work from the two stored numbers alone, so they describe the moment
 * of measuring and not the disk as it is now.
 */
#include "Copy/DiskSpace.h"

#include "Records/ByteCountText.h"

#include <QFile>
#include <QLocale>

#include <cmath>

#include <sys/stat.h>
#include <sys/statvfs.h>

std::optional<DiskSpace> DiskSpace::measure(const QString &path) {
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0)
        return std::nullopt;
    struct statvfs vfs {};
    if (::statvfs(bytes.constData(), &vfs) != 0)
        return std::nullopt;
    // Both block counts below are in units of f_frsize; f_bsize stands in where a file system
    // reports that as 0.
    const auto unit = static_cast<qint64>(vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
    // What an ordinary user can still write (the root reserve is not the user's).
    const qint64 available = static_cast<qint64>(vfs.f_bavail) * unit;
    return fromCapacities(available, static_cast<qint64>(vfs.f_blocks) * unit, available);
}

std::optional<DiskSpace> DiskSpace::fromCapacities(std::optional<qint64> importantAvailable,
                                                   std::optional<qint64> total,
                                                   std::optional<qint64> available) {
    if (!total || *total <= 0)
        return std::nullopt;
    qint64 free = 0;
    // A figure of 0 counts as unknown here, so (0, 100, 7) gives 7 free bytes of 100.
    if (importantAvailable && *importantAvailable > 0)
        free = *importantAvailable;
    else if (available)
        free = *available;
    return DiskSpace{free, *total};
}

DiskSpace::Level DiskSpace::level(const Thresholds &thresholds) const {
    const double ratio = total > 0 ? double(free) / double(total) : 0.0;
    // The critical limit is tested first, as a ratio below it is normally below the low one too.
    // Both tests are strict: with the defaults, 5 of 100 bytes free is low, not critical.
    if (ratio < thresholds.critical)
        return Level::critical;
    if (ratio < thresholds.low)
        return Level::low;
    return Level::ok;
}

double DiskSpace::freeFraction() const {
    return total > 0 ? double(free) / double(total) : 0.0;
}

double DiskSpace::usedFraction() const {
    // Without a total the volume counts as full, in step with the 0.0 of freeFraction().
    return total > 0 ? 1.0 - double(free) / double(total) : 1.0;
}

QString DiskSpace::freeText() const {
    return ByteCountText::fileSize(free);
}

QString DiskSpace::freeLabel() const {
    return freeText() + QStringLiteral(" free");
}

QString DiskSpace::summary() const {
    return ByteCountText::fileSize(free) + QStringLiteral(" free of ") + ByteCountText::fileSize(total);
}

QString DiskSpace::shortText(qint64 bytes) {
    double value = 0;
    const char *unit = nullptr;
    // The unit is chosen before rounding, so 999,999,999,999 bytes stay in GB and read "1000 GB".
    if (bytes >= 1'000'000'000'000LL) {
        value = double(bytes) / 1e12;
        unit = "TB";
    } else if (bytes >= 1'000'000'000LL) {
        value = double(bytes) / 1e9;
        unit = "GB";
    } else if (bytes >= 1'000'000LL) {
        value = double(bytes) / 1e6;
        unit = "MB";
    } else {
        return ByteCountText::fileSize(bytes);
    }
    QString number;
    if (value >= 100.0) {
        number = QString::number(static_cast<qint64>(std::round(value)));
    } else {
        const QLocale locale;
        number = locale.toString(value, 'f', 1);
        // Built from the locale's own signs, so "12,0" loses its ending just as "12.0" does. A
        // value of 99.96 is formatted as "100.0" and ends up as "100".
        const QString zero = locale.decimalPoint() + locale.zeroDigit();
        if (number.endsWith(zero))
            number.chop(zero.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(unit);
}

QString DiskSpace::daysLeftText(double days) {
    // Negated so that NaN lands here too, along with zero and negative estimates, and never
    // reaches the integer casts below.
    if (!(days >= 1.0))
        return QStringLiteral("less than a day left");
    if (days < 730.0) {
        const auto n = static_cast<qint64>(std::round(days));
        return QStringLiteral("about %1 day%2 left").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    }
    // The cap keeps a huge or infinite estimate within qint64. The cast drops the fraction: 1000
    // days are 2.7 years and read "about 2 years left".
    const double years = std::min(days / 365.0, 1e15);
    return QStringLiteral("about %1 years left").arg(static_cast<qint64>(years));
}

std::optional<DiskSpace::Level> DiskSpace::levelFromRawValue(int raw) {
    switch (raw) {
    case 0:
        return Level::ok;
    case 1:
        return Level::low;
    case 2:
        return Level::critical;
    default:
        return std::nullopt;
    }
}

QString diskSpaceCaption(const DiskSpace &space, std::optional<double> daysLeft) {
    QString caption = space.summary();
    if (daysLeft)
        caption += QStringLiteral(" · ") + DiskSpace::daysLeftText(*daysLeft);
    return caption;
}
