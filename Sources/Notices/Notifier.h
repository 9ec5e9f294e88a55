#pragma once

#include "Settings/SlotID.h"

#include <QString>

#include <memory>

class UserNotifier;

// Tells the person about problems through the desktop's notifications. Every notice has a fixed
// identifier for its subject ("run", "stale", "disk", "folder-<n>", "schedule-copy",
// "sending-<key>"): a new notice replaces the one with the same identifier, and a notice can be
// withdrawn when its problem clears. Any thread may call.
namespace Notifier {

// The notification service every call goes to; until one is installed notices are dropped.
void install(std::shared_ptr<UserNotifier> notifier);
std::shared_ptr<UserNotifier> installed();

void post(const QString &id, const QString &title, const QString &body);
// Withdraws the notice shown under the identifier, if any.
void remove(const QString &id);

// "folder-" + 0 to 3 for the destination and the first three sources, else + the slot's text.
QString folderNoticeID(const SlotID &slot);
void removeFolderNotice(const SlotID &slot);

} // namespace Notifier
