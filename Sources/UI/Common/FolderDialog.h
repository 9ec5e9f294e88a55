#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

// The desktop's dialog that picks one folder of this computer.
namespace FolderDialog {

// How long the main thread waits for a look at a folder the dialog needs before it goes on without it.
inline constexpr std::chrono::milliseconds lookLimit{500};

// Where the dialog opens for a slot whose folder is `current`: that folder while it is there and
// answers within `lookLimit`, else the home folder (never the program's working folder).
QString startFolder(const QString &current);

// The shares GVfs has mounted, as folders of its FUSE folder `gvfsFolder`, sorted; the dialog lists
// them beside its places so that a mounted share is one click away. None when GVfs's folder does not
// answer within `lookLimit`.
QStringList mountedShares(const QString &gvfsFolder);

// Asks for a folder: a sheet on `parent` when there is one, else a dialog of its own over the
// application. The dialog has no message line, so its title carries `title`; it opens at
// startFolder(`current`). `done` gets the chosen path, or none when cancelled, exactly once.
// Returns at once.
void choose(const QString &title, const QString &current, QWidget *parent,
            std::function<void(std::optional<QString>)> done);

} // namespace FolderDialog
