/*
 * Sends notices through one process-wide service: each call copies the shared pointer under the
 * mutex and uses it unlocked, so a replaced service lives until calls already using it return.
 */
#include "Notices/Notifier.h"

#include "Platform/UserNotifier.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex &serviceMutex() {
    static QMutex mutex;
    return mutex;
}
// Touch the returned reference only with serviceMutex() held.
std::shared_ptr<UserNotifier> &service() {
    static std::shared_ptr<UserNotifier> notifier;
    return notifier;
}
} // namespace

void Notifier::install(std::shared_ptr<UserNotifier> notifier) {
    QMutexLocker lock(&serviceMutex());
    // May destroy the old service under the lock, so its destructor must not call Notifier: the
    // mutex is not recursive.
    service() = std::move(notifier);
}

std::shared_ptr<UserNotifier> Notifier::installed() {
    QMutexLocker lock(&serviceMutex());
    return service();
}

void Notifier::post(const QString &id, const QString &title, const QString &body) {
    // The service is taken out of the lock so a slow notification server never holds it.
    if (const auto notifier = installed())
        notifier->post(id, title, body);
}

void Notifier::remove(const QString &id) {
    if (const auto notifier = installed())
        notifier->remove({id});
}

QString Notifier::folderNoticeID(const SlotID &slot) {
    // Index 2 gives "folder-2"; an unlisted slot gets -1 and uses its raw text.
    const qsizetype position = SlotID::fixedIDs().indexOf(slot);
    return QStringLiteral("folder-") + (position >= 0 ? QString::number(position) : slot.raw);
}

void Notifier::removeFolderNotice(const SlotID &slot) {
    remove(folderNoticeID(slot));
}
