/*
 * Describes the running program from the constants of its build and from the location of its
 * executable, and finds resource files by name. main() leaves resourcePath empty, so
 * pathForResource() finds nothing for the record it returns unless a caller sets that folder.
 */
#include "QuorCore/AppBundle.h"

#include "BuildInfo.h"

#include <QDir>
#include <QFileInfo>

QString AppBundle::pathForResource(const QString &name, const QString &extension) const {
    if (resourcePath.isEmpty())
        return {};
    const QString path = QDir(resourcePath).filePath(name + QLatin1Char('.') + extension);
    // isFile() also turns away a folder that happens to carry the resource's name.
    return QFileInfo(path).isFile() ? path : QString();
}

AppBundle AppBundle::main() {
    AppBundle bundle;
    // The executable's folder stands in for the bundle folder; /proc/self/exe works before any
    // application object exists.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // The link's target is the real path of the executable. If it cannot be read, bundlePath stays
    // empty while the build values below are still filled in.
    const QString target = exe.symLinkTarget();
    if (!target.isEmpty())
        bundle.bundlePath = QFileInfo(target).absolutePath();
    QVariantMap info;
    info.insert(QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(BuildInfo::bundleIdentifier));
    info.insert(QStringLiteral("CFBundleName"), QString::fromUtf8(BuildInfo::bundleName));
    info.insert(QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(BuildInfo::version));
    info.insert(QStringLiteral("CFBundleVersion"), QString::fromUtf8(BuildInfo::build));
    bundle.infoDictionary = info;
    bundle.debuggable = BuildInfo::isDebugBuild;
    bundle.compiler = QString::fromUtf8(BuildInfo::compiler);
    bundle.qtVersion = QString::fromUtf8(BuildInfo::qtVersion);
    return bundle;
}
