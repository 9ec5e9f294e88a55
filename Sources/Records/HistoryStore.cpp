#include "Records/HistoryStore.h"

#include "Platform/AsidePath.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

const QString kHistoryStoreCategory = QStringLiteral("settings");

} // namespace

HistoryStoreBase::HistoryStoreBase(const QString &filePath, qint64 limit, QObject *parent)
    : QObject(parent), filePath_(filePath), limit_(limit < 1 ? 1 : limit) {}

std::optional<QJsonArray> HistoryStoreBase::readArray() {
    QFile file(filePath_);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) {
        unusableReason_ = file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        unusableReason_ = error.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        unusableReason_ = QStringLiteral("the top level is not a list");
        return std::nullopt;
    }
    return document.array();
}

void HistoryStoreBase::markMalformed(const QString &reason) {
    unusableReason_ = reason;
}

void HistoryStoreBase::writeArray(const QJsonArray &array) {
    const QFileInfo info(filePath_);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    if (unusableReason_) {
        if (QFileInfo::exists(filePath_)) {
            const QString aside = AsidePath::forUnreadable(filePath_);
            if (!QFile::rename(filePath_, aside)) {
                // Writing now would destroy the only copy of the old history.
                Log::shared().error(kHistoryStoreCategory,
                                    QStringLiteral("history: cannot keep the unreadable file %1 aside — "
                                                   "not saved")
                                        .arg(LogEscape::escaped(info.fileName())));
                return;
            }
            Log::shared().error(kHistoryStoreCategory,
                                QStringLiteral("history: %1 could not be read (%2) — kept aside as %3")
                                    .arg(LogEscape::escaped(info.fileName()),
                                         LogEscape::escaped(*unusableReason_),
                                         LogEscape::escaped(QFileInfo(aside).fileName())));
        }
        unusableReason_.reset();
    }

    QSaveFile file(filePath_);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::shared().debug(kHistoryStoreCategory,
                            QStringLiteral("history: cannot write %1 — %2")
                                .arg(LogEscape::escaped(filePath_), file.errorString()));
        return;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    if (!file.commit())
        Log::shared().debug(kHistoryStoreCategory,
                            QStringLiteral("history: cannot write %1 — %2")
                                .arg(LogEscape::escaped(filePath_), file.errorString()));
}
