#include "QuorLog/Log.h"

#include "Platform/PlistDefaultsStorage.h"
#include "Platform/PropertyList.h"
#include "Platform/RegularFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <optional>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings are a few hundred short values; a file far larger than that is not ours.
constexpr qint64 kMaximumSettingsFileBytes = 16 * 1024 * 1024;

} // namespace

PlistDefaultsStorage::PlistDefaultsStorage(const QString &domain)
    : domain_(domain), path_(pathForDomain(domain)) {}

QString PlistDefaultsStorage::pathForDomain(const QString &domain) {
    return QDir::homePath() + QStringLiteral("/Library/Preferences/") + domain + QStringLiteral(".plist");
}

DefaultsStorage::LoadResult PlistDefaultsStorage::load() {
    QMutexLocker lock(&mutex_);
    if (domain_.isEmpty() || domain_.contains(QLatin1Char('/')) || domain_.startsWith(QLatin1Char('.'))) {
        blocked_ = true;
        return {false, {}, QStringLiteral("invalid defaults domain name")};
    }
    const QByteArray encodedPath = QFile::encodeName(path_);
    struct stat status {};
    if (::lstat(encodedPath.constData(), &status) != 0)
        return {};
    QString problem;
    std::optional<QVariantMap> values;
    // A link a person made (settings kept in another folder) is followed, but only to a regular file,
    // and never read without end: a pipe would hold the application at start, a device never ends.
    QString why;
    if (const std::optional<QByteArray> bytes = RegularFiles::readAll(path_, kMaximumSettingsFileBytes, &why);
        !bytes) {
        problem = QStringLiteral("cannot read %1: %2").arg(path_, why);
    } else {
        values = PropertyList::parse(*bytes, &why);
        if (!values)
            problem = QStringLiteral("cannot parse %1: %2").arg(path_, why);
    }
    if (values)
        return {true, *values, {}};

    const QString aside = path_ + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The entry itself moves, whatever it is: a link stays a link, and a pipe is never opened. A file
    // already kept aside under that name is never replaced.
    if (::renameat2(AT_FDCWD, encodedPath.constData(), AT_FDCWD, QFile::encodeName(aside).constData(),
                    RENAME_NOREPLACE) == 0) {
        problem += QStringLiteral("; kept aside as %1").arg(QFileInfo(aside).fileName());
    } else {
        blocked_ = true;
        problem += QStringLiteral("; could not move it aside, so it will not be overwritten");
    }
    return {false, {}, problem};
}

OperationResult PlistDefaultsStorage::save(const QVariantMap &values) {
    QMutexLocker lock(&mutex_);
    if (blocked_)
        return OperationResult::failure(QStringLiteral("not writing %1: it could not be read").arg(path_));
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder))
        return OperationResult::failure(QStringLiteral("cannot create %1").arg(folder));
    QString problem;
    if (!RegularFiles::save(path_, PropertyList::toXml(values), &problem))
        return OperationResult::failure(QStringLiteral("cannot write %1: %2").arg(path_, problem));
    return OperationResult::success();
}

OperationResult PlistDefaultsStorage::erase() {
    QMutexLocker lock(&mutex_);
    if (blocked_)
        return OperationResult::failure(QStringLiteral("not removing %1: it could not be read").arg(path_));
    QFile file(path_);
    if (file.exists() && !file.remove())
        return OperationResult::failure(
            QStringLiteral("cannot remove %1: %2").arg(path_, file.errorString()));
    return OperationResult::success();
}
