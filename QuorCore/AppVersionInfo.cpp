/*
 * Collects what the build, the bundle and the machine say about themselves into one record, then
 * renders that record as short texts. gather() fills the fields from the information keys, the
 * channel, the commit provider and system files, with placeholders such as "?" where a value
 * cannot be read; the text methods only read the finished record. current() keeps one record for
 * the process, so the commit provider must be installed before its first call. An empty commitHash
 * leaves the hash out of the texts, and an empty compiler switches them to the Xcode names.
 */
#include "QuorCore/AppVersionInfo.h"

#include "BuildInfo.h"
#include "Platform/RegularFiles.h"
#include "QuorCore/AppBundle.h"
#include "QuorCore/GraphemeText.h"
#include "QuorCore/ProvisioningProfile.h"

#include <QSysInfo>

namespace {

const QString middleDot = QStringLiteral(" \u00B7 ");

// The system files read here (the release description, the firmware's product name) hold a few
// lines; anything larger, and anything but a regular file, is not one of them.
constexpr qint64 maximumSystemFileBytes = 64 * 1024;

// A missing key or a value of another type gives the fallback; an empty string is a value and is
// kept.
QString infoText(const QVariantMap &info, const QString &key, const QString &fallback) {
    const QVariant value = info.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

// A base-10 integer with an optional sign and nothing else.
std::optional<qint64> parseInteger(const QString &text) {
    qsizetype start = 0;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-')))
        start = 1;
    // Covers both empty text and a sign with no digits after it.
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // Only digits and an optional sign are left by now, so the conversion can fail only for a
    // number outside 64 bits.
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// One os-release value, with the shell quoting that the format allows removed.
QString unquoted(QString value) {
    // The length test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
        QString plain;
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A backslash is dropped and the character after it is kept as it is, so a\"b becomes
            // a"b. A backslash at the very end has nothing to escape and stays.
            if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size())
                ++i;
            plain.append(value.at(i));
        }
        return plain;
    }
    return value;
}

// An unreadable or oversized file gives an empty map, which callers treat like a file without the
// keys they want.
QVariantMap readOSRelease(const QString &path) {
    QVariantMap values;
    const std::optional<QByteArray> bytes = RegularFiles::readAll(path, maximumSystemFileBytes);
    if (!bytes)
        return values;
    // Read as text: a line may end in a carriage return as well.
    const QStringList lines = QString::fromUtf8(*bytes).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        // Skips a line without an equals sign and one with nothing before it. The first equals
        // sign divides the line, so a value may contain more of them.
        if (equals <= 0)
            continue;
        // When a key is repeated, the last line wins.
        values.insert(trimmed.left(equals), unquoted(trimmed.mid(equals + 1)));
    }
    return values;
}

} // namespace

const AppVersionInfo &AppVersionInfo::current() {
    // A local static is initialised once even when several threads arrive together. A provider set
    // after that has no effect on the record.
    static const AppVersionInfo info = gather(AppBundle::main());
    return info;
}

QString AppVersionInfo::buildCommitHash() {
    const QString commit = QString::fromUtf8(BuildInfo::commit);
    // Seven hexadecimal characters, the length people quote.
    return commit.isEmpty() || commit == QLatin1String("?") ? QStringLiteral("unknown") : commit.left(7);
}

AppVersionInfo AppVersionInfo::gather(const AppBundle &bundle) {
    const QVariantMap info = bundle.infoDictionary.value_or(QVariantMap());
    const std::optional<ProvisioningProfile> profile = ProvisioningProfile::loadEmbedded(bundle);

    AppVersionInfo record;
    record.channel = DistributionChannel::detect(bundle);
    // Without a provider the hash stays empty. "unknown" is turned into an empty hash too, so the
    // texts leave the hash out instead of printing the word.
    if (commitHashProvider) {
        const QString commit = commitHashProvider();
        record.commitHash = commit == QLatin1String("unknown") ? QString() : commit;
    }
    record.xcodeVersion = xcodeVersionText(info.value(QStringLiteral("DTXcode")));

    // A display name that is a string wins over CFBundleName even when it is empty; "App" is used
    // only when neither key holds a string.
    const QVariant displayName = info.value(QStringLiteral("CFBundleDisplayName"));
    record.appName = displayName.typeId() == QMetaType::QString
                         ? displayName.toString()
                         : infoText(info, QStringLiteral("CFBundleName"), QStringLiteral("App"));
    record.version = infoText(info, QStringLiteral("CFBundleShortVersionString"), QStringLiteral("0.0"));
    record.build = infoText(info, QStringLiteral("CFBundleVersion"), QStringLiteral("0"));

    if (record.channel == DistributionChannel::adHoc && profile) {
        record.adHocDeviceCount = profile->devices.size();
        record.profileExpiry = profile->expirationDate;
    }
    record.osDescription = makeOSDescription();
    record.hardwareModel = makeHardwareModel();
    record.sdkName = infoText(info, QStringLiteral("DTSDKName"), QStringLiteral("?"));
    record.compiler = bundle.compiler;
    record.qtVersion = bundle.qtVersion.isEmpty() ? QStringLiteral("?") : bundle.qtVersion;
    return record;
}

QString AppVersionInfo::makeOSDescription(const QString &osReleasePath) {
    // A given path is the only file tried. Otherwise the copy in /etc comes first and the one in
    // /usr/lib is read when the first yields no name.
    const QStringList paths = osReleasePath.isEmpty() ? QStringList{QStringLiteral("/etc/os-release"),
                                                                    QStringLiteral("/usr/lib/os-release")}
                                                      : QStringList{osReleasePath};
    for (const QString &path : paths) {
        const QVariantMap values = readOSRelease(path);
        const QString pretty = values.value(QStringLiteral("PRETTY_NAME")).toString();
        if (!pretty.isEmpty())
            return pretty;
        // Without PRETTY_NAME the text is built from two keys: NAME=Debian and VERSION_ID=12 give
        // "Debian 12". A file with neither name falls through to the next path, and then to Qt's
        // own answer.
        const QString name = values.value(QStringLiteral("NAME")).toString();
        if (!name.isEmpty()) {
            const QString versionID = values.value(QStringLiteral("VERSION_ID")).toString();
            return versionID.isEmpty() ? name : name + QLatin1Char(' ') + versionID;
        }
    }
    const QString pretty = QSysInfo::prettyProductName();
    return pretty.isEmpty() ? QStringLiteral("Linux") : pretty;
}

QString AppVersionInfo::makeHardwareModel(const QString &productNamePath) {
    // The variable takes precedence over the given path as well, and since only its presence is
    // tested, an empty value is returned as it is.
    if (qEnvironmentVariableIsSet("SIMULATOR_MODEL_IDENTIFIER"))
        return qEnvironmentVariable("SIMULATOR_MODEL_IDENTIFIER");
    const QString model = systemString(
        productNamePath.isEmpty() ? QStringLiteral("/sys/class/dmi/id/product_name") : productNamePath);
    // A machine without firmware tables (a container, most ARM boards) has no product name.
    return model.trimmed().isEmpty() || model == QLatin1String("?") ? QStringLiteral("unknown model") : model;
}

QString AppVersionInfo::systemString(const QString &path) {
    const std::optional<QByteArray> read = RegularFiles::readAll(path, maximumSystemFileBytes);
    QByteArray bytes = read.value_or(QByteArray());
    if (bytes.isEmpty())
        return QStringLiteral("?");
    // The text is cut at the NUL before the line breaks are stripped, so a break that stood just
    // before the NUL is removed too. A file with nothing but line breaks gives an empty string and
    // not "?", which is why makeHardwareModel() tests for both.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    while (!bytes.isEmpty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString AppVersionInfo::xcodeVersionText(const QVariant &dtXcode) {
    if (dtXcode.typeId() != QMetaType::QString)
        return QStringLiteral("?");
    const QStringList characters = GraphemeText::split(dtXcode.toString());
    // The last character is dropped, the one before it is the minor version and the rest is the
    // major one, so at least three are needed. "1640" gives 16 and 4, hence "16.4"; "0941" gives
    // "9.4" because the number loses its leading zero.
    if (characters.size() < 3)
        return QStringLiteral("?");
    const auto major = parseInteger(characters.mid(0, characters.size() - 2).join(QString()));
    const auto minor = parseInteger(characters.at(characters.size() - 2));
    if (!major || !minor)
        return QStringLiteral("?");
    return QString::number(*major) + QLatin1Char('.') + QString::number(*minor);
}

QString AppVersionInfo::versionString() const {
    return version + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString AppVersionInfo::titleLine() const {
    QString line = appName + QStringLiteral(" v") + versionString();
    // Public releases have no badge, so their title ends with the version.
    if (const auto badge = channel.badge())
        line += QLatin1Char(' ') + *badge;
    return line;
}

QString AppVersionInfo::shownTitleLine() const {
    if (channel == DistributionChannel::unsignedBuild)
        return appName + QStringLiteral(" v") + versionString();
    return titleLine();
}

// Much the same facts as detailText(), but as a list that starts with the version and build; a
// change to the hash, toolchain or badge lines belongs in both.
QStringList AppVersionInfo::detailLines() const {
    QStringList lines{QStringLiteral("Ver ") + version + middleDot + QStringLiteral("Build ") + build};
    if (!commitHash.isEmpty())
        lines.append(QStringLiteral("Hash ") + commitHash);
    lines.append(toolchainLine());
    if (const auto badge = channel.badge())
        lines.append(*badge);
    return lines;
}

QString AppVersionInfo::toolchainLine() const {
    // The compiler alone decides which pair is named; gather() puts "?" in place of an empty Qt
    // version.
    if (!compiler.isEmpty())
        return compiler + middleDot + QStringLiteral("Qt ") + qtVersion;
    return QStringLiteral("Xcode ") + xcodeVersion + middleDot + QStringLiteral("SDK ") + sdkName;
}

QString AppVersionInfo::detailText() const {
    QStringList lines;
    if (!commitHash.isEmpty())
        lines.append(QStringLiteral("Hash ") + commitHash);
    lines.append(toolchainLine());
    if (const auto badge = channel.badge())
        lines.append(*badge);
    return lines.join(QLatin1Char('\n'));
}

QString AppVersionInfo::aboutPanelCredits() const {
    // Each line is escaped before the tags are added, so a character such as < in a value shows as
    // text while the line breaks still work as markup. The toolchain line is always present, so
    // the list has at least one entry.
    QStringList lines = detailText().split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = line.toHtmlEscaped();
    return QStringLiteral("<div align=\"center\"><small>") + lines.join(QStringLiteral("<br>")) +
           QStringLiteral("</small></div>");
}

// Puts everything on one line: name, version and build, the hash in brackets, the channel, then
// the system, the machine and the toolchain. Unlike the title line it names the channel for public
// releases too.
QString AppVersionInfo::fullDescription() const {
    QString text = appName + QStringLiteral(" v") + versionString();
    if (!commitHash.isEmpty())
        text += QStringLiteral(" [") + commitHash + QLatin1Char(']');
    text += QLatin1Char(' ') + channel.displayName();
    // The bracket needs a device count, and the expiry date is shown only inside it: "(1 device)"
    // or "(3 devices, expires ...)". The day is that of the local time zone, so it can differ from
    // the day in UTC.
    if (channel == DistributionChannel::adHoc && adHocDeviceCount) {
        text += QStringLiteral(" (") + QString::number(*adHocDeviceCount) + QStringLiteral(" device");
        if (*adHocDeviceCount != 1)
            text += QLatin1Char('s');
        if (profileExpiry)
            text += QStringLiteral(", expires ") +
                    profileExpiry->toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
        text += QLatin1Char(')');
    }
    text += middleDot + osDescription + middleDot + hardwareModel + middleDot;
    if (!compiler.isEmpty())
        text += compiler + QStringLiteral(" Qt ") + qtVersion;
    else
        text += QStringLiteral("Xcode ") + xcodeVersion + QStringLiteral(" SDK ") + sdkName;
    return text;
}
