/*
 * Finds out in the background where a chosen station folder will be and keeps the person's yes or
 * no about it. lookAt() clears the old place and agreement, reads over the SFTP session off the
 * main thread, and takes the result back on the main thread, where key_ decides whether it still
 * applies.
 */
#include "RemoteStation/StationFolderPlaceLook.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/SFTPPairingFiles.h"
#include "SSH/SSHBackground.h"

#include <QPointer>

void StationFolderPlaceLook::lookAt(const std::shared_ptr<TrevantaKit::SFTPSession> &session,
                                    const std::optional<QString> &folder, const QString &displayName) {
    // The session is not part of the key, so a new session for the same folder and name starts no
    // second look.
    const std::optional<QString> key =
        session && folder ? std::optional<QString>(*folder + QLatin1Char('\n') + displayName) : std::nullopt;
    if (key == key_)
        return;
    key_ = key;
    agreed_ = false;
    const bool hadPlace = place_.has_value();
    place_.reset();
    if (hadPlace)
        emit changed();
    if (!key)
        return;
    QPointer<StationFolderPlaceLook> self(this);
    SSHBackground::start([self, session, folder = *folder, displayName, key] {
        std::optional<StationFolderPlace> place;
        try {
            SFTPPairingFiles files(session);
            place = StationFolderPlace::of(files, folder, displayName);
        } catch (...) {
            // Nothing shown: the pairing itself asks the disk again and says what it finds.
        }
        SSHBackground::onMainThread([self, key, place] {
            // A read that ends after another folder was chosen carries an old key and is dropped.
            // A failed read gives an empty place, equal to the cleared one, so nothing is emitted.
            if (!self || self->key_ != key || self->place_ == place)
                return;
            self->place_ = place;
            emit self->changed();
        });
    });
}

void StationFolderPlaceLook::agree(bool yes) {
    if (agreed_ == yes)
        return;
    agreed_ = yes;
    if (place_ && place_->newFolderQuestion)
        Log::shared().info(QStringLiteral("send"),
                           QStringLiteral("Send To setup: ") +
                               (yes ? QStringLiteral("agreed: ") : QStringLiteral("not agreed: ")) +
                               LogEscape::esc(*place_->newFolderQuestion));
    emit changed();
}

// The answer is copied here, so a later agree() does not change a function already handed out.
std::function<bool(const QString &)> StationFolderPlaceLook::confirmation() const {
    const bool yes = agreed_;
    return [yes](const QString &) { return yes; };
}
