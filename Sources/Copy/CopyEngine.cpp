#include "Copy/CopyEngine.h"

#include "Copy/CopyPaths.h"
#include "Copy/CopyTime.h"
#include "Copy/Fd.h"
#include "Copy/FileCopy.h"
#include "Copy/FolderPruning.h"
#include "Copy/SourceRun.h"
#include "QuorLog/LogEscape.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

CopySummary CopyEngine::run(const CopyJob &job, const CopyRules &rules, CancelFlag &cancel,
                            const Progress &progress, DryRunCollector *collector) {
    SourceRun run(job, rules, cancel, progress, collector);
    return run.run();
}

std::optional<CopyEngine::SizeAndDate> CopyEngine::sizeAndDate(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return SizeAndDate{static_cast<qint64>(st.st_size), CopyTime::nsOf(st.st_mtim)};
}

std::optional<CopyError> CopyEngine::copyFile(const QString &from, const QString &to, qint64 size,
                                              qint64 modifiedNs, const ByteProgress &progress, bool durable) {
    const std::string source = QFile::encodeName(from).toStdString();
    const std::string target = QFile::encodeName(to).toStdString();
    const std::string targetDir = CopyPaths::parentOf(target);
    Fd targetDirFd;
    Fd root(::open(targetDir.front() == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return CopyError::posix(errno, true);
    if (auto error = FileCopy::openFolderCreating(root.get(), targetDir, targetDirFd))
        return error;
    Fd sourceDir(::open(CopyPaths::parentOf(source).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceDir.valid())
        return CopyError::posix(errno, false);
    const std::string sourceName = CopyPaths::baseOf(source);
    const std::string targetName = CopyPaths::baseOf(target);
    struct stat sourceStat {};
    if (::fstatat(sourceDir.get(), sourceName.c_str(), &sourceStat, AT_SYMLINK_NOFOLLOW) != 0)
        return CopyError::posix(errno, false);
    if (!S_ISREG(sourceStat.st_mode))
        return CopyError::posix(EINVAL, false);
    struct timespec omit {};
    omit.tv_nsec = UTIME_OMIT;
    return FileCopy::copyAt(FileCopy::Args{sourceDir.get(), sourceName.c_str(), targetDirFd.get(),
                                           targetName.c_str(), size, CopyTime::timespecOf(modifiedNs), omit,
                                           sourceStat.st_mode, &sourceStat, progress ? &progress : nullptr,
                                           durable, true, true, nullptr, nullptr, nullptr, nullptr});
}

QString CopyEngine::partialName(const QString &fileName) {
    return QLatin1Char('.') + fileName + QLatin1String(partialSuffix);
}

bool CopyEngine::isDiskFull(const CopyError &error) {
    if (error.domain == CopyError::Domain::posix && (error.code == ENOSPC || error.code == EDQUOT))
        return true;
    return error.underlying && isDiskFull(*error.underlying);
}

bool CopyEngine::isNotWritable(const CopyError &error) {
    if (error.domain == CopyError::Domain::posix && error.atDestination &&
        (error.code == EROFS || error.code == EACCES || error.code == EPERM))
        return true;
    return error.underlying && isNotWritable(*error.underlying);
}

bool CopyEngine::isReadOnlyFileSystem(const CopyError &error) {
    if (error.domain == CopyError::Domain::posix && error.atDestination && error.code == EROFS)
        return true;
    return error.underlying && isReadOnlyFileSystem(*error.underlying);
}

bool CopyEngine::sourceRootGone(const QString &sourceRoot) {
    DIR *dir = ::opendir(QFile::encodeName(sourceRoot).constData());
    if (!dir)
        return true;
    errno = 0;
    const bool listed = ::readdir(dir) != nullptr || errno == 0;
    ::closedir(dir);
    return !listed;
}

int CopyEngine::removeEmptyFolders(const std::vector<std::string> &folders, const std::string &sourceRoot,
                                   const QString &name) {
    return FolderPruning::removeEmptyFolders(folders, sourceRoot, name);
}

std::optional<QString> CopyEngine::folderNameProblem(const QString &folderName) {
    if (folderName.isEmpty() || folderName == QLatin1String(".") || folderName == QLatin1String("..") ||
        folderName.contains(QLatin1Char('/')) || folderName.contains(QChar(0)))
        return QStringLiteral("archive folder name not usable (\"%1\")").arg(LogEscape::escaped(folderName));
    return std::nullopt;
}

qint64 CopyEngine::toNs(const QDateTime &date) {
    return date.toMSecsSinceEpoch() * 1'000'000;
}

QDateTime CopyEngine::fromNs(qint64 ns) {
    qint64 ms = ns / 1'000'000;
    if (ns % 1'000'000 < 0)
        ms -= 1;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}
