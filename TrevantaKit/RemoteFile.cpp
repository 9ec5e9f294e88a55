/*
 * Turns the raw fields of a listing entry into what a list shows: texts for size, date and
 * permissions, an icon name, and an order for names. The file-type bits of a mode word are read in
 * two places, once to pick a kind and once for the first permission letter. The size and icon go
 * by the stored kind and do not work it out again from the permissions. A folder's size and an
 * absent date both show as a dash.
 */
#include "TrevantaKit/RemoteFile.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>

#include <cmath>

namespace TrevantaKit {

// A mode that is present but has no type bits gives other, while an absent mode gives file. For
// example, 0x41ED masked with 0xF000 leaves 0x4000, a directory.
RemoteFile::Kind RemoteFile::kindForMode(std::optional<quint32> mode) {
    if (!mode)
        return Kind::file;
    switch (*mode & 0xF000) {
    case 0x4000:
        return Kind::directory;
    case 0x8000:
        return Kind::file;
    case 0xA000:
        return Kind::symlink;
    default:
        return Kind::other;
    }
}

QString RemoteFile::kindRawValue(Kind kind) {
    switch (kind) {
    case Kind::file:
        return QStringLiteral("file");
    case Kind::directory:
        return QStringLiteral("directory");
    case Kind::symlink:
        return QStringLiteral("symlink");
    case Kind::other:
        return QStringLiteral("other");
    }
    return QString();
}

std::optional<RemoteFile::Kind> RemoteFile::kindFromRawValue(const QString &text) {
    // Searching through kindRawValue keeps each spelling in one place, but a new kind must join
    // this list too or its text cannot be read back. The match is exact, so "File" gives no value.
    for (Kind k : {Kind::file, Kind::directory, Kind::symlink, Kind::other})
        if (kindRawValue(k) == text)
            return k;
    return std::nullopt;
}

QString RemoteFile::byteCountText(qint64 bytes) {
    const QLocale locale;
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (std::llabs(bytes) < 1000)
        return locale.toString(bytes) + QStringLiteral(" bytes");
    // Decimal units; kilobytes whole, megabytes with one decimal, larger with two.
    static const char *const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    int unit = -1;
    // The limit is 999.5 because whole kilobytes are rounded: 999,600 bytes would otherwise read
    // "1000 KB", but go on to 0.9996 and end as "1 MB".
    do {
        value /= 1000.0;
        ++unit;
    } while (std::fabs(value) >= 999.5 && unit < 5);
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    QString number = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        // Only an all-zero fraction is cut: 2,000,000 bytes give "2 MB", while 1,500,000,000 keep
        // both decimals as "1.50 GB".
        const QString zeroTail = QString(locale.decimalPoint()) + QString(decimals, QLatin1Char('0'));
        if (number.endsWith(zeroTail))
            number.chop(zeroTail.size());
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString RemoteFile::displaySize() const {
    if (kind == Kind::directory)
        return QStringLiteral("\u2014");
    return byteCountText(size);
}

QString RemoteFile::displayDate() const {
    if (!modified)
        return QStringLiteral("\u2014");
    const QLocale locale;
    const QDateTime local = modified->toLocalTime();
    // Counts calendar days in local time, not spans of 24 hours, so a file changed at 23:50 is
    // "Yesterday" twenty minutes later. Past dates are positive.
    const qint64 days = local.date().daysTo(QDate::currentDate());
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    if (days == 0)
        return QStringLiteral("Today at ") + time;
    if (days == 1)
        return QStringLiteral("Yesterday at ") + time;
    if (days == -1)
        return QStringLiteral("Tomorrow at ") + time;
    return locale.toString(local, QLocale::ShortFormat);
}

std::optional<QString> RemoteFile::permissionString() const {
    if (!permissions)
        return std::nullopt;
    const quint32 m = *permissions;
    QString text;
    switch (m & 0xF000) {
    case 0x4000:
        text = QStringLiteral("d");
        break;
    case 0x8000:
        text = QStringLiteral("-");
        break;
    case 0xA000:
        text = QStringLiteral("l");
        break;
    default:
        text = QStringLiteral("?");
        break;
    }
    // Owner, group and others in turn, three bits each: 0x81A4 gives "-rw-r--r--". The setuid,
    // setgid and sticky bits are not shown.
    for (int shift : {6, 3, 0}) {
        const quint32 triad = m >> shift;
        text += (triad & 4) ? QLatin1Char('r') : QLatin1Char('-');
        text += (triad & 2) ? QLatin1Char('w') : QLatin1Char('-');
        text += (triad & 1) ? QLatin1Char('x') : QLatin1Char('-');
    }
    return text;
}

QString RemoteFile::symbolName() const {
    if (kind == Kind::directory)
        return QStringLiteral("folder.fill");
    if (kind == Kind::symlink)
        return QStringLiteral("arrowshape.turn.up.right");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot alone ("".profile") is a hidden name, not an extension.
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    static const QList<QPair<QStringList, QString>> table = {
        {{"jpg", "jpeg", "png", "gif", "heic", "tif", "tiff", "webp"}, "photo"},
        {{"mov", "mp4", "m4v", "avi"}, "film"},
        {{"zip", "gz", "tar", "dmg"}, "archivebox"},
        {{"pdf"}, "doc.richtext"},
        {{"txt", "md", "log"}, "doc.text"},
        {{"xml", "json", "plist"}, "chevron.left.forwardslash.chevron.right"},
    };
    if (!extension.isEmpty())
        for (const auto &row : table)
            if (row.first.contains(extension))
                return row.second;
    return QStringLiteral("doc");
}

// Walks both names together, taking two digit runs as one unit and anything else one character at
// a time. Zero does not mean identical: "IMG7" and "img007" compare equal.
int RemoteFile::standardCompare(const QString &a, const QString &b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit())
                ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit())
                ++jEnd;
            qsizetype iStart = i, jStart = j;
            // Leading zeros are skipped, but the last digit stays, so "000" still counts as "0".
            while (iStart < iEnd - 1 && a[iStart] == QLatin1Char('0'))
                ++iStart;
            while (jStart < jEnd - 1 && b[jStart] == QLatin1Char('0'))
                ++jStart;
            const qsizetype iLength = iEnd - iStart, jLength = jEnd - jStart;
            // Without leading zeros the longer run is the larger number, so "file2" comes before
            // "file10". Nothing is converted to an integer, so long runs cannot overflow.
            if (iLength != jLength)
                return iLength < jLength ? -1 : 1;
            const int digits =
                QStringView(a).mid(iStart, iLength).compare(QStringView(b).mid(jStart, jLength));
            if (digits != 0)
                return digits;
            i = iEnd;
            j = jEnd;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c;
        ++i;
        ++j;
    }
    // One name is a prefix of the other as compared so far, and the shorter remainder goes first.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

// Covers the same fields as operator==, so equal entries hash alike. Absent permissions become -1,
// which no widened 32-bit mode can equal.
size_t qHash(const RemoteFile &file, size_t seed) {
    return qHashMulti(seed, file.name, file.path, static_cast<int>(file.kind), file.size,
                      file.modified ? file.modified->toMSecsSinceEpoch() : -1LL,
                      file.permissions ? qint64(*file.permissions) : -1LL);
}

} // namespace TrevantaKit
