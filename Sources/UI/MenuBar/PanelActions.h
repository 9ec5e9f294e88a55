#pragma once

#include "UI/MenuBar/MenuBarPanel.h"

#include <QString>

// What the buttons of the small windows do, each logged before it acts.
namespace PanelActions {

// Turns the card over: stores the negation of the caller's flag and logs "<place> flipped …".
void flipStatusFace(bool &showingStatus, const QString &place);
// "Set Up…": logs, tells the full window to turn to its Main tab, and grows the panel (or the
// panel-size window) into the full window, after the admin password when locked.
void openSetUp(const QString &from);
// The full-size button and "Unlock…": from the panel the panel pops out and grows; from the
// panel-size window the full window opens, after the admin password when locked.
void requestFullSize(bool fromPanel);
MenuBarPanel::HeaderButton fullSizeHeaderButton(bool inPanel);
// The Quit button and menu item.
void quit();

} // namespace PanelActions
