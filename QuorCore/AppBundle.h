#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What the running copy of an application knows about itself: its information keys, the folder
// it lives in and whether it was built for debugging. The Linux build has no bundle on disk; the
// main bundle is assembled from the values fixed when the build was configured.
struct AppBundle {
    // The folder of the installed copy; embedded files are looked for below it.
    QString bundlePath;
    // The information keys ("CFBundleName", "CFBundleShortVersionString", ...); absent when the
    // copy carries none at all.
    std::optional<QVariantMap> infoDictionary;
    // The folder of the copy's resources; empty when it has none.
    QString resourcePath;
    // A development build that a debugger may attach to.
    bool debuggable = false;
    // The compiler ("GCC 12.2.0") and the Qt release ("6.4.2") this copy was built with; empty for
    // a copy whose information keys name an Xcode toolchain instead.
    QString compiler;
    QString qtVersion;

    // The path of the resource file name.ext, or empty when the copy has no such resource.
    QString pathForResource(const QString &name, const QString &extension) const;

    static AppBundle main();
};
