#pragma once

#include "Platform/FileRevealer.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <memory>

class ProcessRunner;

// The desktop's file manager through org.freedesktop.FileManager1 (ShowItems, ShowFolders) on the
// session bus; where no file manager answers, the folder (the file's parent for a reveal) is opened
// with "gio open". Each attempt has a time limit.
class FreedesktopFileRevealer : public FileRevealer {
public:
    static constexpr int busTimeoutMs = 3000;
    static constexpr int openTimeLimitSeconds = 10;
    static inline const QString gioPath = QStringLiteral("/usr/bin/gio");

    // On the session bus.
    explicit FreedesktopFileRevealer(std::shared_ptr<ProcessRunner> runner);
    FreedesktopFileRevealer(const QDBusConnection &connection, std::shared_ptr<ProcessRunner> runner);

    bool reveal(const QString &path) override;
    bool showFolder(const QString &path) override;

    // "file://" URIs with every character outside the unreserved set percent-encoded.
    static QString fileURI(const QString &path);

private:
    bool callFileManager(const QString &method, const QString &path);
    bool openFolder(const QString &folder);

    QDBusConnection connection_;
    std::shared_ptr<ProcessRunner> runner_;
};
