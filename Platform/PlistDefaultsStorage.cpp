#include "QuorLog/Log.h"

#include "Platform/PlistDefaultsStorage.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

#include <optional>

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
    QFile file(path_);
    if (!file.exists())
        return {};
    QString problem;
    std::optional<QVariantMap> values;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("cannot read %1: %2").arg(path_, file.errorString());
    } else {
        QString why;
        values = PropertyList::parse(file.readAll(), &why);
        file.close();
        if (!values)
            problem = QStringLiteral("cannot parse %1: %2").arg(path_, why);
    }
    if (values)
        return {true, *values, {}};

    const QString aside = path_ + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path_, aside)) {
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
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly))
        return OperationResult::failure(QStringLiteral("cannot write %1: %2").arg(path_, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray xml = PropertyList::toXml(values);
    if (file.write(xml) != xml.size() || !file.commit())
        return OperationResult::failure(QStringLiteral("cannot write %1: %2").arg(path_, file.errorString()));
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
