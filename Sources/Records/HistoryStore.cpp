#include "Records/HistoryStore.h"

#include "Platform/AsidePath.h"
#include "Platform/RegularFiles.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHistoryStoreCategory = QStringLiteral("settings");

// A history holds a few dozen short records; a file far larger than that is not one of ours.
constexpr qint64 kMaximumHistoryFileBytes = 16 * 1024 * 1024;

// Whether anything, even a link that leads nowhere, stands at the name.
bool entryExists(const QString &path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

HistoryStoreBase::HistoryStoreBase(const QString &filePath, qint64 limit, QObject *parent)
    : QObject(parent), filePath_(filePath), limit_(limit < 1 ? 1 : limit) {}

std::optional<QJsonArray> HistoryStoreBase::readArray() {
    if (!entryExists(filePath_))
        return std::nullopt;
    // Only a regular file is read, and never without end: a pipe in its place would hold the
    // application at start, a device would never end.
    QString reason;
    const std::optional<QByteArray> bytes =
        RegularFiles::readAll(filePath_, kMaximumHistoryFileBytes, &reason);
    if (!bytes) {
        unusableReason_ = reason;
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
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
        if (entryExists(filePath_)) {
            const QString aside = AsidePath::forUnreadable(filePath_);
            // The entry itself moves, whatever it is: a link stays a link, and a pipe is never opened.
            if (::rename(QFile::encodeName(filePath_).constData(), QFile::encodeName(aside).constData()) !=
                0) {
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

    QString problem;
    if (!RegularFiles::save(filePath_, QJsonDocument(array).toJson(QJsonDocument::Indented), &problem))
        Log::shared().error(
            kHistoryStoreCategory,
            QStringLiteral("history: cannot write %1 — %2").arg(LogEscape::escaped(filePath_), problem));
}
