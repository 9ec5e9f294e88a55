/*
 * Sorts kept folders by whose replaced files they hold and sums them up in one sentence. `of`
 * judges a folder by the names inside it and sets its two flags; summaryText merges the flags of
 * the whole list through replacedBy, adds up the sizes and names the largest folder.
 */
#include "App/KeptFiles.h"

#include "Records/ByteCountText.h"

#include <QRegularExpression>

#include <algorithm>

bool KeptFiles::isBackupRunFolder(const QString &name) {
    // The anchors make the whole name count: "2024-05-01_083000_Photos_backup-2" matches,
    // "Photos_backup" does not.
    static const QRegularExpression form(
        QStringLiteral("\\A\\d{4}-\\d{2}-\\d{2}_\\d{6}_.+_backup(?:-\\d+)?\\z"));
    return form.match(name).hasMatch();
}

KeptFiles KeptFiles::of(const QString &folder, qint64 bytes, const QStringList &runFolders) {
    KeptFiles kept{folder, bytes};
    // Mixed names set both flags. An empty list needs its own test below, since all_of is true for
    // it and would clear bySends.
    kept.byBackups = std::any_of(runFolders.cbegin(), runFolders.cend(), isBackupRunFolder);
    // A kept folder with no run folder in it is the receive helper's, as it always was.
    kept.bySends =
        runFolders.isEmpty() || !std::all_of(runFolders.cbegin(), runFolders.cend(), isBackupRunFolder);
    return kept;
}

QString KeptFiles::replacedBy(const QList<KeptFiles> &kept) {
    const bool backups =
        std::any_of(kept.cbegin(), kept.cend(), [](const KeptFiles &folder) { return folder.byBackups; });
    const bool sends =
        std::any_of(kept.cbegin(), kept.cend(), [](const KeptFiles &folder) { return folder.bySends; });
    if (backups && sends)
        return QStringLiteral("backups and sends");
    return backups ? QStringLiteral("backups") : QStringLiteral("sends");
}

std::optional<QString> KeptFiles::summaryText(const QList<KeptFiles> &kept) {
    if (kept.isEmpty())
        return std::nullopt;
    qint64 total = 0;
    // A negative size counts as 0, so it cannot lower the total.
    for (const KeptFiles &folder : kept)
        total += std::max<qint64>(folder.bytes, 0);
    // The list is not empty here, so the result can be dereferenced; of equal sizes the first
    // wins.
    const auto largest = std::max_element(
        kept.cbegin(), kept.cend(), [](const KeptFiles &a, const KeptFiles &b) { return a.bytes < b.bytes; });
    QString text = QStringLiteral("Files that ") + replacedBy(kept) + QStringLiteral(" replaced: ") +
                   ByteCountText::fileSize(total) + QStringLiteral(", kept in ") + largest->folder;
    const qsizetype others = kept.size() - 1;
    if (others > 0)
        text += QStringLiteral(" and %1 more folder%2")
                    .arg(others)
                    .arg(others == 1 ? QString() : QStringLiteral("s"));
    return text;
}
