#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The desktop's dialog that picks one folder of this computer.
namespace FolderDialog {

// Asks for a folder: a sheet on `parent` when there is one, else a dialog of its own over the
// application. The dialog has no message line, so its title carries `title`; it opens at
// `startFolder` (its own default when empty). `done` gets the chosen path, or none when cancelled,
// exactly once. Returns at once.
void choose(const QString &title, const QString &startFolder, QWidget *parent,
            std::function<void(std::optional<QString>)> done);

} // namespace FolderDialog
