#include "App/KeptFiles.h"

#include "Records/ByteCountText.h"

#include <algorithm>

std::optional<QString> KeptFiles::summaryText(const QList<KeptFiles> &kept) {
    if (kept.isEmpty())
        return std::nullopt;
    qint64 total = 0;
    for (const KeptFiles &folder : kept)
        total += std::max<qint64>(folder.bytes, 0);
    const auto largest = std::max_element(
        kept.cbegin(), kept.cend(), [](const KeptFiles &a, const KeptFiles &b) { return a.bytes < b.bytes; });
    QString text = QStringLiteral("Files that sends replaced: ") + ByteCountText::fileSize(total) +
                   QStringLiteral(", kept in ") + largest->folder;
    const qsizetype others = kept.size() - 1;
    if (others > 0)
        text += QStringLiteral(" and %1 more folder%2")
                    .arg(others)
                    .arg(others == 1 ? QString() : QStringLiteral("s"));
    return text;
}
