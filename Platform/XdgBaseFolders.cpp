/*
 * Resolves a user folder from its environment variable, read anew on each call, and falls back to
 * a path beneath the home folder when the variable is unset, empty or relative.
 */
#include "Platform/XdgBaseFolders.h"

#include <QDir>

namespace {

QString folderOf(const char *variable, const QString &underHome) {
    const QString value = qEnvironmentVariable(variable);
    return !value.isEmpty() && QDir::isAbsolutePath(value) ? value : QDir::homePath() + underHome;
}

} // namespace

QString XdgBaseFolders::configHome() {
    return folderOf("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString XdgBaseFolders::dataHome() {
    return folderOf("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}
