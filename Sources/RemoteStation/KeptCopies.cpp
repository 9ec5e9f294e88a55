#include "RemoteStation/KeptCopies.h"

#include "Copy/StationFolderLock.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/SendRecords.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

const QString kCategory = QStringLiteral("stations");

// How long a removal holds the placing lock at a time, and how long it then leaves it free: longer than a
// waiting receive's pause between its tries.
constexpr std::chrono::seconds kLockTurn{2};
constexpr std::chrono::milliseconds kLockPause{80};

bool isKept(const QString &rel) {
    return rel.startsWith(SendRecords::keptFolderName + QLatin1Char('/'));
}

// Files of transfers still under way, not yet in the archive.
bool isReceiving(const QString &rel) {
    return ArchiveBookkeeping::holdsBookkeepingName(rel.toStdString()) &&
           !ArchiveBookkeeping::isKeptFolder(rel.section(QLatin1Char('/'), 0, 0).toStdString());
}

QString parentOf(const QString &rel) {
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : rel.left(slash);
}

struct Visible {
    QString rel;
    SendFolderTree::Stamp stamp;
};

// One file under two names (a hard link) is no copy: removing one name would leave the bytes only where
// the next placing may replace them.
bool sameFile(const SendFolderTree::Stamp &a, const SendFolderTree::Stamp &b) {
    return a.dev == b.dev && a.ino == b.ino;
}

} // namespace

qint64 KeptCopies::Found::bytes() const {
    qint64 total = 0;
    for (const Copy &copy : alsoInArchive)
        total += copy.keptStamp.size;
    return total;
}

KeptCopies::Found KeptCopies::find(const QString &stationFolder) {
    Found found;
    found.stationFolder = stationFolder;
    const SendFolderTree tree(stationFolder);
    if (!tree.isOpen())
        return found;
    QList<Visible> kept;
    // Visible files by size: only a file of the same size can hold the same bytes.
    QHash<qint64, QList<Visible>> visibleBySize;
    tree.walk(
        [&](const SendFolderTree::Item &item) {
            if (!item.readable || item.isSymbolicLink || !item.isRegularFile)
                return true;
            if (isKept(item.rel)) {
                ++found.keptCount;
                found.keptBytes += item.stamp.size;
                kept.append({item.rel, item.stamp});
            } else if (!SendRecords::isArchiveBookkeeping(item.rel) && !isReceiving(item.rel)) {
                visibleBySize[item.stamp.size].append({item.rel, item.stamp});
            }
            return true;
        },
        [](const QString &path, const QString &error) {
            Log::shared().error(kCategory, QStringLiteral("kept copies: cannot read ") +
                                               LogEscape::esc(path) + QStringLiteral(": ") +
                                               LogEscape::esc(error));
        });
    QHash<QString, std::optional<QByteArray>> visibleHashes;
    for (const Visible &copy : kept) {
        const auto twins = visibleBySize.constFind(copy.stamp.size);
        if (twins == visibleBySize.constEnd())
            continue;
        const std::optional<QByteArray> hash = tree.contentHash(copy.rel, copy.stamp);
        if (!hash)
            continue;
        for (const Visible &twin : *twins) {
            if (sameFile(copy.stamp, twin.stamp))
                continue;
            auto known = visibleHashes.find(twin.rel);
            if (known == visibleHashes.end())
                known = visibleHashes.insert(twin.rel, tree.contentHash(twin.rel, twin.stamp));
            if (*known && **known == *hash) {
                found.alsoInArchive.append({copy.rel, copy.stamp, twin.rel, twin.stamp, *hash});
                break;
            }
        }
    }
    return found;
}

KeptCopies::Removed KeptCopies::remove(const Found &found, std::chrono::milliseconds waitForReceives) {
    Removed removed;
    const SendFolderTree tree(found.stationFolder);
    if (!tree.isOpen()) {
        removed.errors = found.count();
        return removed;
    }
    if (found.alsoInArchive.isEmpty())
        return removed;
    StationFolderLock lock;
    // The lock is held a while at a time and then given up for a moment, so that a receive waiting to
    // place what it received gets its turn well within its own wait.
    std::chrono::steady_clock::time_point heldSince;
    const auto takeLock = [&]() -> bool {
        if (lock.held()) {
            if (std::chrono::steady_clock::now() - heldSince < kLockTurn)
                return true;
            lock.release();
            std::this_thread::sleep_for(kLockPause);
        }
        const int error = lock.take(tree.rootFd(), waitForReceives);
        if (error == 0) {
            heldSince = std::chrono::steady_clock::now();
            return true;
        }
        if (error == ETIMEDOUT)
            Log::shared().error(kCategory,
                                QStringLiteral("kept copies not removed: a receive is placing files in ") +
                                    LogEscape::esc(found.stationFolder) +
                                    QStringLiteral(" — try again when the stations' sends are done"));
        else
            Log::shared().error(kCategory, QStringLiteral("kept copies not removed: the lock of ") +
                                               LogEscape::esc(found.stationFolder) +
                                               QStringLiteral(" can't be taken: ") +
                                               QString::fromLocal8Bit(std::strerror(error)));
        return false;
    };
    QSet<QString> parents;
    for (qsizetype at = 0; at < found.alsoInArchive.size(); ++at) {
        const Copy &copy = found.alsoInArchive.at(at);
        if (!takeLock()) {
            removed.busy += found.alsoInArchive.size() - at;
            return removed;
        }
        if (!isKept(copy.keptRel) || SendRecords::isArchiveBookkeeping(copy.twinRel) ||
            isReceiving(copy.twinRel) || sameFile(copy.keptStamp, copy.twinStamp)) {
            ++removed.errors;
            continue;
        }
        // Read both again now: the twin must still hold these bytes, the copy must still be itself.
        const std::optional<QByteArray> twin = tree.contentHash(copy.twinRel, copy.twinStamp);
        const std::optional<QByteArray> kept = tree.contentHash(copy.keptRel, copy.keptStamp);
        if (!twin || !kept || *twin != copy.hash || *kept != copy.hash) {
            ++removed.changed;
            continue;
        }
        QString error;
        bool changed = false;
        if (tree.removeFile(copy.keptRel, copy.keptStamp, &error, &changed)) {
            ++removed.count;
            removed.bytes += copy.keptStamp.size;
            parents.insert(parentOf(copy.keptRel));
            Log::shared().info(kCategory,
                               QStringLiteral("kept copy removed, its bytes are in the archive as ") +
                                   LogEscape::esc(copy.twinRel) + QStringLiteral(": ") +
                                   LogEscape::esc(found.stationFolder + QLatin1Char('/') + copy.keptRel));
        } else if (changed) {
            ++removed.changed;
        } else {
            ++removed.errors;
            Log::shared().error(kCategory, QStringLiteral("kept copy not removed: ") +
                                               LogEscape::esc(copy.keptRel) + QStringLiteral(": ") +
                                               LogEscape::esc(error));
        }
    }
    // Folders of the kept folder that nothing is left in, deepest first; the kept folder itself stays.
    if (!parents.isEmpty() && !takeLock())
        return removed;
    QStringList work(parents.cbegin(), parents.cend());
    QSet<QString> visited;
    while (!work.isEmpty()) {
        std::sort(work.begin(), work.end(), [](const QString &a, const QString &b) {
            return a.count(QLatin1Char('/')) < b.count(QLatin1Char('/'));
        });
        const QString rel = work.takeLast();
        if (!isKept(rel) || visited.contains(rel))
            continue;
        visited.insert(rel);
        const auto names = tree.names(rel);
        if (!names || !names->isEmpty())
            continue;
        QString error;
        if (tree.removeEmptyFolder(rel, &error))
            work.append(parentOf(rel));
    }
    return removed;
}
