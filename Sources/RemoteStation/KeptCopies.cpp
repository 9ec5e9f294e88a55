#include "RemoteStation/KeptCopies.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/SendRecords.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

const QString kCategory = QStringLiteral("stations");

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

KeptCopies::Removed KeptCopies::remove(const Found &found) {
    Removed removed;
    const SendFolderTree tree(found.stationFolder);
    if (!tree.isOpen()) {
        removed.errors = found.count();
        return removed;
    }
    QSet<QString> parents;
    for (const Copy &copy : found.alsoInArchive) {
        if (!isKept(copy.keptRel) || SendRecords::isArchiveBookkeeping(copy.twinRel) ||
            isReceiving(copy.twinRel)) {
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
