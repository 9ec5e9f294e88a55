#pragma once

class QFont;
class QString;

// Room for a window's title in its title bar. The window manager cuts a title that is wider than the
// window leaves for it ("Can't cha… role now"); a dialog whose content is narrow grows to keep its
// whole title readable.
namespace TitleRoom {

// The width a window needs for its whole title: the title in the title bar's bold face, with room for
// the frame's icon and buttons beside it.
int width(const QString &title, const QFont &font);

// From now on, every dialog and alert of the application is made at least as wide as its title needs
// each time it is shown (installed once at start).
void watchDialogs();

} // namespace TitleRoom
