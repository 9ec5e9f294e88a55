#pragma once

#include "QuorCore/DistributionChannel.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct AppBundle;

// Facts about the running build, gathered once per process, and the fixed texts made from them
// (launch banner, About credits, window title lines).
struct AppVersionInfo {
    QString appName;
    QString version;
    QString build;
    QString commitHash;
    DistributionChannel channel;
    std::optional<qint64> adHocDeviceCount;
    std::optional<QDateTime> profileExpiry;
    QString osDescription;
    QString hardwareModel;
    QString xcodeVersion;
    QString sdkName;
    // What a Linux build names where an Xcode build names Xcode and its SDK: the compiler
    // ("GCC 12.2.0") and the Qt release ("6.4.2"). An empty compiler means the Xcode names apply.
    QString compiler;
    QString qtVersion;

    // The record of this process, gathered on the first read.
    static const AppVersionInfo &current();
    // Returns the build's commit identifier; set once, first thing at start-up, before anything
    // reads current(). Asked exactly once, while current() is gathered.
    static inline std::function<QString()> commitHashProvider;
    // The commit recorded when the build was configured (seven characters); "unknown" when the
    // tree had none. What the application installs as the provider.
    static QString buildCommitHash();

    static AppVersionInfo gather(const AppBundle &bundle);
    // The operating system's name and version from os-release (path for tests).
    static QString makeOSDescription(const QString &osReleasePath = QString());
    // The machine's product name from the firmware tables, or "unknown model".
    static QString makeHardwareModel(const QString &productNamePath = QString());
    // A one-value system file as text (up to its first NUL, without trailing line breaks), or "?".
    static QString systemString(const QString &path);
    // "1640" -> "16.4"; "?" for anything that does not read that way.
    static QString xcodeVersionText(const QVariant &dtXcode);

    QString versionString() const;
    QString titleLine() const;
    // The title line as a window shows it: without a badge that names no kind of build a person on
    // this desktop knows ("Unsigned": no build here is signed).
    QString shownTitleLine() const;
    QStringList detailLines() const;
    QString toolchainLine() const;
    QString detailText() const;
    // detailText as rich text for the About panel: centred and small; the view adds the colour.
    QString aboutPanelCredits() const;
    QString fullDescription() const;
};
