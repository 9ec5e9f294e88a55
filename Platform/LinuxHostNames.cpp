/*
 * Reads the computer name from the machine-info file and falls back to the kernel's host name,
 * while the local name comes from the kernel alone. A file that cannot be opened, a failed call or
 * a blank value ends as no name, which is what moves computerName on to its fallback.
 */
#include "Platform/LinuxHostNames.h"

#include <QFile>
#include <QNetworkInterface>

#include <limits.h>
#include <unistd.h>

namespace {

// One value of an environment-style file, with the shell quoting it allows removed.
QString unquoted(const QString &value) {
    // Only a matching pair of quotes is removed, and the size check keeps a lone quote from
    // counting as both ends. Inside the pair a backslash yields the character after it: "a\"b"
    // becomes a"b.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        const QString inner = value.mid(1, value.size() - 2);
        QString plain;
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            plain.append(inner.at(i));
        }
        return plain;
    }
    return value;
}

} // namespace

LinuxHostNames::LinuxHostNames(QString machineInfoPath) : machineInfoPath_(std::move(machineInfoPath)) {}

std::optional<QString> LinuxHostNames::prettyHostName(const QString &machineInfoPath) {
    QFile file(machineInfoPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.read(64 * 1024)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        // sizeof counts the closing zero, so 17 - 1 skips the 16 characters of the key. A blank
        // value does not end the search; a later line may still give the name.
        const QString value = unquoted(trimmed.mid(int(sizeof("PRETTY_HOSTNAME=")) - 1)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

std::optional<QString> LinuxHostNames::kernelHostName() {
    // Zeroed and filled to one byte less than its size, so the text stays terminated even when the
    // name is cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    const QString name = QString::fromUtf8(buffer).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> LinuxHostNames::computerName() const {
    if (auto pretty = prettyHostName(machineInfoPath_))
        return pretty;
    return kernelHostName();
}

std::optional<QString> LinuxHostNames::localHostName() const {
    const auto name = kernelHostName();
    if (!name)
        return std::nullopt;
    // "nas.home.lan" gives "nas"; a name that starts with a dot gives nothing.
    const QString shortName = name->section(QLatin1Char('.'), 0, 0);
    if (shortName.isEmpty())
        return std::nullopt;
    return shortName;
}

QList<QHostAddress> LinuxHostNames::localAddresses() const {
    return QNetworkInterface::allAddresses();
}
