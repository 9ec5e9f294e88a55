#pragma once

#include "Platform/LoginItem.h"

#include <QString>

#include <functional>

// Open at login as an XDG autostart entry, ~/.config/autostart/kestrune.desktop, whose Exec= runs
// this copy's executable (quoted by the desktop-entry rules) through env(1) with the launch mark set, so
// that a start the entry made knows itself as one without an argument that would ask for anything. The
// entry counts as on while it exists and is neither hidden nor switched off.
class XdgAutostartLoginItem : public LoginItem {
public:
    static inline const QString entryName = QStringLiteral("kestrune.desktop");
    // The environment variable the entry sets for the copy it starts, and its value.
    static constexpr const char *launchMarkName = "KESTRUNE_LAUNCHED_BY";
    static inline const QString launchMarkValue = QStringLiteral("login-entry");
    static inline const QString envProgram = QStringLiteral("/usr/bin/env");

    // An empty folder means the user's autostart folder; the executable is asked for when the entry
    // is written (this copy's executable when not given).
    explicit XdgAutostartLoginItem(QString autostartFolder = {}, std::function<QString()> executable = {});

    Status status() const override;
    OperationResult turnOn() override;
    OperationResult turnOff() override;

    QString entryPath() const;
    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static QString userAutostartFolder();
    static QString entryText(const QString &executable);

private:
    QString folder_;
    std::function<QString()> executable_;
};
