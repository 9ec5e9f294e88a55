/*
 * Looks through a root folder and the visible folders directly in it for check-in records, and
 * notes kept sends, broken records and check-in folders that are links or no folders. Each record
 * file is read under a size limit and decoded; what decodes is sorted by key in an order that
 * ignores letter case and takes digits as numbers. Links found below the root are not followed, so
 * a scan does not count or read what lies elsewhere.
 */
#include "RemoteStation/CheckInScanner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The whole file, never through a link; nothing when it cannot be read or is too large.
std::optional<QByteArray> readRecordFile(const QString &path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check for a
    // regular file then turns the pipe away.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    // Asks the open descriptor and not the path, so the answer holds for the very file that is
    // read below.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > CheckInScanner::largestRecord) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // The file may grow after fstat, so the limit is checked again on the bytes actually read.
        if (bytes.size() > CheckInScanner::largestRecord) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// What the regular files below a folder take, never through a link.
qint64 bytesBelow(const QString &folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The size of a link would be that of its target, so links are left out before adding.
        if (!info.isSymLink() && info.isFile())
            total += info.size();
    }
    return total;
}

} // namespace

// Negative, zero or positive as a sorts before, with or after b. Zero does not mean identical:
// "Mac 07" and "mac 7" compare equal here.
int CheckInScanner::finderCompare(const QString &a, const QString &b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            // Runs of digits compare by their value: without leading zeros, the longer is larger.
            qsizetype endA = i;
            while (endA < a.size() && a.at(endA).isDigit())
                ++endA;
            qsizetype endB = j;
            while (endB < b.size() && b.at(endB).isDigit())
                ++endB;
            qsizetype startA = i;
            // Stops before the last digit, so "000" still leaves "0" to compare and not an empty
            // run.
            while (startA + 1 < endA && a.at(startA).digitValue() == 0)
                ++startA;
            qsizetype startB = j;
            while (startB + 1 < endB && b.at(startB).digitValue() == 0)
                ++startB;
            // With "007" and "12", one digit is left against two, so 7 comes first without
            // converting, and runs of any length cannot overflow.
            if (endA - startA != endB - startB)
                return endA - startA < endB - startB ? -1 : 1;
            for (qsizetype k = 0; k < endA - startA; ++k) {
                const int da = a.at(startA + k).digitValue();
                const int db = b.at(startB + k).digitValue();
                if (da != db)
                    return da < db ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        // A digit meets a character that is none: it takes the place of the digit zero, whatever its
        // value or script. Runs of digits that compare equal must sit at one place among the other
        // characters, or the order stops being transitive and sorting the keys goes wrong.
        const QChar ca = a.at(i).isDigit() ? QLatin1Char('0') : a.at(i).toCaseFolded();
        const QChar cb = b.at(j).isDigit() ? QLatin1Char('0') : b.at(j).toCaseFolded();
        if (ca != cb) {
            // The locale may rank two different characters as equal; the code units then decide,
            // so that the order stays definite.
            const int order = QString::localeAwareCompare(QString(ca), QString(cb));
            if (order != 0)
                return order < 0 ? -1 : 1;
            return ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// Breaks the ties of finderCompare by plain text, so only identical strings are equivalent: "07"
// goes before "7".
bool CheckInScanner::finderOrder(const QString &a, const QString &b) {
    const int order = finderCompare(a, b);
    if (order != 0)
        return order < 0;
    return a < b;
}

CheckInScanner::Result CheckInScanner::scan(const QString &root) const {
    Result result;
    const QString base = QDir::cleanPath(root);
    QStringList folders{base};
    // Visible folders only; a link to a folder is no station folder.
    const QDir rootDir(base);
    for (const QFileInfo &entry :
         rootDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::NoSort))
        folders << entry.absoluteFilePath();

    for (const QString &folder : folders) {
        // A folder with one of these names is only asked whether its check-in folder holds JSON
        // files; nothing in it counts as found or kept. The root is exempt, even if it bears such
        // a name itself.
        if (folder != base && copyFolders_.contains(QFileInfo(folder).fileName())) {
            const QString copied = folder + QLatin1Char('/') + checkInFolder_;
            const QFileInfo copiedInfo(copied);
            if (!copiedInfo.isSymLink() && copiedInfo.isDir() &&
                !QDir(copied).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks).isEmpty())
                result.copiedCheckInFolders << copied;
            continue;
        }
        const QString kept = folder + QLatin1Char('/') + keptFolder_;
        const QFileInfo keptInfo(kept);
        // Hidden and system entries count as contents, so only a truly empty kept folder goes
        // unreported.
        if (!keptInfo.isSymLink() && keptInfo.isDir() &&
            !QDir(kept).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            result.keptFolders << kept;
            // Added in step with keptFolders: the same index gives a folder and its size.
            result.keptBytes << bytesBelow(kept);
            for (const QString &send : QDir(kept).entryList(
                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
                result.keptSends << kept + QLatin1Char('/') + send;
        }
        const QString receiving =
            folder + QLatin1Char('/') + QString::fromLatin1(ArchiveBookkeeping::receivingFolderName);
        if (!QFileInfo(receiving).isSymLink()) {
            for (const QString &name : QDir(receiving).entryList(
                     {QString::fromLatin1(ArchiveBookkeeping::brokenRecordPrefix) + QLatin1Char('*')},
                     QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
                result.brokenRecords << receiving + QLatin1Char('/') + name;
        }
        const QString checkIns = folder + QLatin1Char('/') + checkInFolder_;
        const QFileInfo checkInInfo(checkIns);
        // The link is tested by itself because exists() follows it and is false when its target is
        // gone. A folder that is simply missing is not reported as broken.
        if (checkInInfo.isSymLink() || (checkInInfo.exists() && !checkInInfo.isDir()))
            result.brokenCheckInFolders << checkIns;
        if (checkInInfo.isSymLink() || !checkInInfo.isDir())
            continue;
        const QStringList names = QDir(checkIns).entryList(QDir::Files | QDir::NoSymLinks, QDir::NoSort);
        for (const QString &name : names) {
            if (!name.endsWith(QLatin1String(".json")) || name.startsWith(QLatin1Char('.')))
                continue;
            // Drops the five characters of ".json": "Studio.json" gives the key "Studio".
            const QString key = name.chopped(5);
            const auto bytes = readRecordFile(checkIns + QLatin1Char('/') + name);
            if (!bytes)
                continue;
            const auto record = PushCheckIn::decode(*bytes);
            // Only a file that was read but does not decode is listed here; one that could not be
            // read was passed over above.
            if (!record) {
                result.unreadable << key;
                continue;
            }
            result.found.append({key, QFileInfo(folder).fileName(), folder, *record});
        }
    }
    // The same key can turn up in several folders; a stable sort keeps those in the order visited,
    // the root's own first.
    std::stable_sort(result.found.begin(), result.found.end(),
                     [](const Found &a, const Found &b) { return finderOrder(a.key, b.key); });
    std::sort(result.unreadable.begin(), result.unreadable.end());
    return result;
}
