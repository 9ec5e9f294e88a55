#pragma once

class QMenu;

// The tray icon's right-click menu of a Backup Station, built afresh on every right click so that
// every title and enabled state is that of the moment: the status, one line per folder (choosing
// one shows it in the file manager), Backup Now or Stop Backup, the full window, and Quit.
namespace StatusItemRightClick {

// Fills the (empty) menu for the live model; leaves it empty when there is none.
void makeStatusItemMenu(QMenu &menu);

} // namespace StatusItemRightClick
