#pragma once

#include "Settings/FolderSlot.h"
#include "Settings/SlotID.h"
#include "UI/MainWindow/MainWindowServices.h"

#include <functional>
#include <optional>

class AppModel;
class QWidget;

// How a folder of this machine or of a mounted share becomes a slot: the desktop's folder dialog,
// named after the slot and opening at its current folder, then the slot that records the chosen
// folder's path, its share and, where stable, its folder number.
namespace FolderPicker {

// Asks for a folder for slot `id`. `done` gets the new slot (switched on or off as `current` is),
// or none when the dialog was cancelled. Returns at once.
void chooseFolder(AppModel &model, const MainWindowServices &services, const SlotID &id,
                  const FolderSlot &current, QWidget *parent,
                  std::function<void(std::optional<FolderSlot>)> done);

// Asks for a share's address, connects to it (the login dialog may come up), then asks for a folder
// of the mounted share as chooseFolder does, starting at the share itself (or at the folder typed
// after it). `done` gets the new slot, or none when either dialog was cancelled. Returns at once.
void chooseShareFolder(AppModel &model, const MainWindowServices &services, const SlotID &id,
                       const FolderSlot &current, QWidget *parent,
                       std::function<void(std::optional<FolderSlot>)> done);

} // namespace FolderPicker
