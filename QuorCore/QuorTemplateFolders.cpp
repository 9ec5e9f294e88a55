/*
 * Splits file names at their last dot, lists folders and joins paths. The two name functions ask
 * the same helper for the dot, so the base name and extension of one path agree. Splitting and
 * joining work on the text alone; listing reads the disk.
 */
#include "QuorCore/QuorTemplateFolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
// A first or last dot is no split: ".xml" and "name." stay whole, while "a.b.xml" splits at index
// 3.
qsizetype extensionDot(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && dot < name.size() - 1 ? dot : -1;
}
} // namespace

QString QuorTemplateFolders::baseName(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

QString QuorTemplateFolders::extension(const QString &path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? QString() : name.mid(dot + 1);
}

std::optional<QStringList> QuorTemplateFolders::sortedEntries(const QString &folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return std::nullopt;
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<QString> QuorTemplateFolders::appendInside(const QString &base, const QString &relativePath) {
    const QString cleanBase = QDir::cleanPath(base);
    // With base "/a", the path "../ab/x" cleans to "/ab/x"; the slash added after the base is what
    // refuses it.
    const QString joined = QDir::cleanPath(base + QLatin1Char('/') + relativePath);
    if (joined == cleanBase || cleanBase == QLatin1String("/") ||
        joined.startsWith(cleanBase + QLatin1Char('/')))
        return joined;
    return std::nullopt;
}
