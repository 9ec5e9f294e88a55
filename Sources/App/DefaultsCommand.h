#pragma once

#include "App/SettableDefault.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

// The command-line tool that sets one stored value of the application's own domain without editing
// its settings file: `kestrune --set-default <key> <value>` for the keys it is given, each only to what
// it takes, and `kestrune --help`.
// It runs before the single-instance guard and needs neither a display nor an application object.
class DefaultsCommand {
public:
    using Print = std::function<void(const QString &)>;

    // Exit statuses besides 0.
    static constexpr int failedStatus = 1;
    static constexpr int usageStatus = 2;

    // The exit status when the arguments (without the program's name) are one of these commands;
    // nothing when they are not, and the application starts as usual.
    static std::optional<int> run(const QStringList &arguments, const QList<SettableDefault> &settable,
                                  const Print &out, const Print &err);

    static QString helpText(const QList<SettableDefault> &settable);

    struct Outcome {
        // 0 done, else the exit status.
        int status = 0;
        QString problem;
        // What the stored file holds now, read back where the next start reads it.
        QVariant stored;
    };
    // Stores `value` for `entry` where the role that the stored domain names reads it, keeping every
    // other stored value, through the settings' own property-list storage (one atomic write), or
    // refuses it for that role. Refused while a copy of the application runs for the settings of
    // `home` (the user's when empty), whichever environment either sees: it reads the value only
    // at its next start.
    static Outcome store(const QString &domain, const SettableDefault &entry, const QVariant &value,
                         const QString &home = {});
};
