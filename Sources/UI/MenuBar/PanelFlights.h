#pragma once

#include <QPixmap>
#include <QRectF>

#include <functional>

class QWidget;

// The tray icon's panel as the panel-size window meets it, and the ghost flights between them:
// none of it needs a window of ours to own it.
namespace PanelFlights {

// The tray icon's panel window; none when the shell has none.
QWidget *panelWindow();
// Clicks the tray icon's button (which shows or hides its panel); nothing when the shell has none.
void clickStatusButton();

// A picture of a window flying from one frame to another: it grows a little about its centre,
// flies to `to`, then `completion` runs and the picture fades out while `fadeIn` (if any) fades in.
void flight(const QPixmap &image, bool aboveMenus, const QRectF &from, const QRectF &to,
            std::function<void()> completion, QWidget *fadeIn);

// At launch with the "flyIn" start style: opens the panel once the tray icon is on screen and
// tucks it back after the hold; needs no controller.
void flyIn(int attempt, double holdSeconds);
void tuckPanelBack(double waited);

} // namespace PanelFlights
