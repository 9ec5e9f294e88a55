#pragma once

#include "RemoteStation/SendFolder.h"
#include "UI/RemoteStation/RemoteStationWindowServices.h"

#include <functional>
#include <optional>

class QWidget;

// The one way a folder to send is chosen: the folder dialog, opening at the current folder when
// there is one. A chosen folder keeps the current entry's id, switch and arrival name, or is a new
// switched-on entry; it carries no bookmark (the stored path is what a send reads). Whether the
// folder is already in the list is for the caller to decide.
namespace SendFolderChooser {

// Returns at once; `done` gets the folder, or none when the dialog was cancelled (nothing logged).
void chooseSendFolder(const std::optional<SendFolder> &current, const RemoteStationWindowServices &services,
                      QWidget *parent, std::function<void(std::optional<SendFolder>)> done);

} // namespace SendFolderChooser
