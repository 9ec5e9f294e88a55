#pragma once

#include <functional>

class QWidget;

// Brings a top-level window back inside the free area of its screen when that area shrinks under
// it: the screen made smaller (a display setting, a monitor swapped), a panel taking an edge, or the
// screen going away, which hands the window to another one. A window placed on a larger screen
// would otherwise stand past the new edge with its title bar or buttons out of reach; nothing else
// moves it, since the window manager keeps a window where it was.
namespace ScreenChangeWatch {

// Watches the window from now on (a second call changes nothing). The window is kept with
// ScreenFit::keepOnScreen, or with the given operation where it keeps itself on the screen in its
// own way. Only a shown window is moved.
void install(QWidget *window, std::function<void(QWidget *)> keep = {});

} // namespace ScreenChangeWatch
