#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The command-line tool that sets one stored value of the application's own domain without editing
// its settings file: `kestrune --set-default <key> <value>` (a string value) and `kestrune --help`.
// It runs before the single-instance guard and needs neither a display nor an application object.
class DefaultsCommand {
public:
    using Print = std::function<void(const QString &)>;

    // Exit statuses besides 0.
    static constexpr int failedStatus = 1;
    static constexpr int usageStatus = 2;

    // The exit status when the arguments (without the program's name) are one of these commands;
    // nothing when they are not, and the application starts as usual.
    static std::optional<int> run(const QStringList &arguments, const Print &out, const Print &err);

    static QString helpText();

    // Stores `value` as the string under `key` of the domain, keeping every other stored value, through
    // the settings' own property-list storage (one atomic write). Refused while a copy of the
    // application runs: it holds the settings in memory and writes them back whole at its next
    // change. An empty result means done, else why not. `runtimeFolder` is where the running copy's
    // lock lives (the user's runtime folder when empty).
    static QString setString(const QString &domain, const QString &key, const QString &value,
                             const QString &runtimeFolder = {});
};
