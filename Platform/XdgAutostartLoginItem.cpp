/*
 * Keeps opening at login as a single desktop entry in the autostart folder. Nothing is cached:
 * status() parses the file afresh on each call, so a change made by the desktop's own settings is
 * seen at once. turnOn() replaces the entire entry, which also drops an earlier Hidden or
 * switched-off key, and turnOff() deletes the file rather than marking it.
 */
#include "Platform/XdgAutostartLoginItem.h"

#include "Platform/DesktopEntry.h"
#include "Platform/XdgBaseFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString autostartFolder, std::function<QString()> executable)
    : folder_(autostartFolder.isEmpty() ? userAutostartFolder() : std::move(autostartFolder)),
      executable_(std::move(executable)) {}

QString XdgAutostartLoginItem::userAutostartFolder() {
    return XdgBaseFolders::configHome() + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItem::entryPath() const {
    return folder_ + QLatin1Char('/') + entryName;
}

QString XdgAutostartLoginItem::entryText(const QString &executable) {
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Kestrune\nExec=%1\nTerminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(DesktopEntry::execValue(
            envProgram,
            {QString::fromLatin1(launchMarkName) + QLatin1Char('=') + launchMarkValue, executable}));
}

LoginItem::Status XdgAutostartLoginItem::status() const {
    QFile file(entryPath());
    if (!file.exists())
        return Status::notRegistered;
    // An entry that exists but cannot be opened, or is larger than 64 KiB, is reported apart from
    // a missing one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return Status::notFound;
    const QString text = QString::fromUtf8(file.readAll());
    // A missing key reads as an empty string, which is neither true nor false, so an entry without
    // the X-GNOME key still counts as on.
    const auto isTrue = [&](const QString &key) {
        return DesktopEntry::value(text, key).value_or(QString()).trimmed() == QLatin1String("true");
    };
    const auto isFalse = [&](const QString &key) {
        return DesktopEntry::value(text, key).value_or(QString()).trimmed() == QLatin1String("false");
    };
    if (!DesktopEntry::value(text, QStringLiteral("Exec")) || isTrue(QStringLiteral("Hidden")) ||
        isFalse(QStringLiteral("X-GNOME-Autostart-enabled")))
        return Status::notRegistered;
    return Status::enabled;
}

OperationResult XdgAutostartLoginItem::turnOn() {
    const QString executable = executable_ ? executable_() : QCoreApplication::applicationFilePath();
    // The entry runs in a later session with a working directory of its own, so a relative path
    // would not lead back to this program.
    if (executable.isEmpty() || !QDir::isAbsolutePath(executable))
        return OperationResult::failure(QStringLiteral("this copy's program path is not known"));
    if (!QDir().mkpath(folder_))
        return OperationResult::failure(QStringLiteral("could not create %1").arg(folder_));
    // QSaveFile writes to a temporary file and renames it in commit(), so a failed or short write
    // leaves the previous entry as it was.
    QSaveFile file(entryPath());
    const QByteArray data = entryText(executable).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return OperationResult::failure(
            QStringLiteral("could not write %1: %2").arg(entryPath(), file.errorString()));
    return OperationResult::success();
}

OperationResult XdgAutostartLoginItem::turnOff() {
    const QString path = entryPath();
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test makes sure that
    // such an entry is deleted too. With nothing there, the item is already off and that is a
    // success.
    if (!info.exists() && !info.isSymLink())
        return OperationResult::success();
    QFile file(path);
    if (!file.remove())
        return OperationResult::failure(
            QStringLiteral("could not delete %1: %2").arg(path, file.errorString()));
    return OperationResult::success();
}
