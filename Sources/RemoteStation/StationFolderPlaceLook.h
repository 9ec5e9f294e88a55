#pragma once

#include "RemoteStation/StationFolderPlace.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace TrevantaKit {
class SFTPSession;
}

// The pairing sheet's look at where the chosen station folder will be on the Backup Station, over the
// folder browser's session, off the main thread; and the person's word, in the sheet, that a folder may be
// made new inside an empty folder of the system disk, which the pairing's question is answered with.
class StationFolderPlaceLook : public QObject {
    Q_OBJECT

public:
    // Looks again when the folder or the Backup Station differs from the last look; nothing to look at
    // (no folder chosen) forgets the place.
    void lookAt(const std::shared_ptr<TrevantaKit::SFTPSession> &session,
                const std::optional<QString> &folder, const QString &displayName);
    const std::optional<StationFolderPlace> &place() const { return place_; }
    // The person's yes or no to the place's question, for the folder looked at last.
    bool agreed() const { return agreed_; }
    void agree(bool yes);
    // What the pairing's question gets: yes only where the person agreed in the sheet.
    std::function<bool(const QString &)> confirmation() const;

signals:
    void changed();

private:
    std::optional<QString> key_;
    std::optional<StationFolderPlace> place_;
    bool agreed_ = false;
};
