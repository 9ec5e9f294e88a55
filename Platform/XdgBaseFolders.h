#pragma once

#include <QString>

// The user's base folders of the XDG rules: the variable's value when it is an absolute path, the
// default beneath the home folder otherwise.
namespace XdgBaseFolders {

// $XDG_CONFIG_HOME, else ~/.config.
QString configHome();
// $XDG_DATA_HOME, else ~/.local/share.
QString dataHome();

} // namespace XdgBaseFolders
