#pragma once

class UserDefaults;

// The application's entry in the desktop's taskbar, which stands for the Dock icon: shown, or left
// out (a tray-only application). The main windows ask the window manager to skip the taskbar while
// it is off.
namespace TaskbarEntry {

// Applies the choice to every main window, brings the visible ones back to the front and logs
// "Dock icon on" / "Dock icon off (menu bar only)" (" — the default, never changed" when nothing
// is stored under "showInDock").
void apply(bool show, const UserDefaults *defaults);
// Whether the main windows now skip the taskbar.
bool isHidden();

} // namespace TaskbarEntry
