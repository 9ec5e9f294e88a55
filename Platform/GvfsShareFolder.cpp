#include "Platform/GvfsShareFolder.h"

#include "Platform/MountTable.h"
#include "Platform/ShareURL.h"

#include <QDir>
#include <QHostAddress>
#include <QSet>
#include <QStringList>
#include <QUrl>

namespace {
const QLatin1String kPrefix("smb-share:");
constexpr quint16 kDefaultSMBPort = 445;
constexpr qsizetype kMaxHostLength = 253;
constexpr qsizetype kMaxLabelLength = 63;

// Letters, digits and "-._~" stay as they are and other characters become percent-encoded UTF-8. A
// "," or "=" inside a value thus turns into %2C or %3D and cannot be taken for a separator.
QString encoded(const QString &text, const QByteArray &keep) {
    return QString::fromUtf8(QUrl::toPercentEncoding(text, keep));
}

// QChar::isDigit() would also accept digits of other scripts, for which subtracting u'0' gives no
// value from 0 to 9.
bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLabelCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || isAsciiDigit(c) || c == QLatin1Char('-') ||
           c == QLatin1Char('_');
}

// Plain decimal from 1 to 65535, as GVfs writes it: no sign, blank or leading zero.
std::optional<quint16> portOf(const QString &text) {
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow; "65536" gets
    // through here and fails the range check.
    if (text.isEmpty() || text.size() > 5 || text.startsWith(QLatin1Char('0')))
        return std::nullopt;
    uint value = 0;
    for (const QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        value = value * 10 + uint(c.unicode() - u'0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<quint16>(value);
}

// An address written as an IPv6 address, without brackets.
bool isIPv6(const QString &text) {
    // QHostAddress also reads IPv4 text, so a colon is required first.
    if (!text.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : text) {
        // Digits, hex letters, ":" and "." (an IPv4 tail); a zone ("%eth0") is not part of a share address.
        if (!(isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') ||
              c == QLatin1Char('.')))
            return false;
    }
    const QHostAddress address(text);
    return !address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// The "0x" prefix alone is enough, whatever follows it. Such a name is then held to the dotted
// form, which it cannot meet, and is refused.
bool looksNumeric(const QString &label) {
    if (label.isEmpty())
        return false;
    if (label.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        return true;
    for (const QChar c : label) {
        if (!isAsciiDigit(c))
            return false;
    }
    return true;
}

// "a.b.c.d", each a decimal number from 0 to 255 without leading zeros.
bool isDottedQuad(const QString &text) {
    // Splitting keeps empty parts, so "1.2.3.4." has five and is refused.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        // A leading zero is refused because some readers take "010" as octal 8 and others as 10.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (!isAsciiDigit(c))
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        if (value > 255)
            return false;
    }
    return true;
}

} // namespace

// Brackets settle the matter at once: what they enclose must be IPv6. Other text is tried as bare
// IPv6, then as a numeric address, and last label by label. The numeric test must precede the
// label loop, which would accept "127.1" as an ordinary name.
bool GvfsShareFolder::isHostName(const QString &server) {
    if (server.startsWith(QLatin1Char('[')) && server.endsWith(QLatin1Char(']')))
        return isIPv6(server.mid(1, server.size() - 2));
    if (isIPv6(server))
        return true;
    if (server.isEmpty() || server.size() > kMaxHostLength)
        return false;
    // The list holds at least one entry even without a dot, so last() has something to read. For
    // "nas.1." the last label is empty and the one before it, "1", decides.
    const QStringList labels = server.split(QLatin1Char('.'));
    // A name whose last label is a number is read as an IPv4 address by URL readers and resolvers
    // ("127.1", "2130706433", "0x7f.1" all name 127.0.0.1): only the plain dotted form of four
    // numbers, so that the text names the address every reader sees.
    if (looksNumeric(labels.last().isEmpty() && labels.size() > 1 ? labels[labels.size() - 2]
                                                                  : labels.last()))
        return isDottedQuad(server);
    // "nas.local." ends at its empty third label and passes; "nas..local" fails at its second, and
    // "." at its first.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString &label = labels[i];
        // One trailing dot (the root) is allowed; empty labels elsewhere are not.
        if (label.isEmpty())
            return i == labels.size() - 1 && i > 0;
        if (label.size() > kMaxLabelLength || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            if (!isLabelCharacter(c))
                return false;
        }
    }
    return true;
}

// The share name must be able to stand as one path component: separators would split it, and "."
// or ".." would point to another folder. Spaces and letters of other scripts are allowed.
bool GvfsShareFolder::isShareName(const QString &share) {
    if (share.isEmpty() || share == QLatin1String(".") || share == QLatin1String(".."))
        return false;
    for (const QChar c : share) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

// Reads the pairs in whatever order they come. Unknown keys are skipped, but a repeated key or
// broken encoding in them still rejects the whole name.
std::optional<GvfsShareFolder::Share> GvfsShareFolder::parse(const QString &folderName) {
    if (!folderName.startsWith(kPrefix))
        return std::nullopt;
    Share found;
    QSet<QString> seen;
    for (const QString &pair : folderName.mid(kPrefix.size()).split(QLatin1Char(','))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Refuses a pair without "=" as well as one with an empty key. Only the first "="
        // separates, so a value may contain more of them.
        if (eq <= 0)
            return std::nullopt;
        const QString key = pair.left(eq);
        // Read twice, a key would mean whichever reading came last.
        if (seen.contains(key))
            return std::nullopt;
        seen.insert(key);
        // Decoding comes after the split, so an encoded comma in a value does not start a new
        // pair.
        const std::optional<QString> value = ShareURL::percentDecoded(pair.mid(eq + 1));
        if (!value)
            return std::nullopt;
        if (key == QLatin1String("server")) {
            found.server = *value;
        } else if (key == QLatin1String("share")) {
            found.share = *value;
        } else if (key == QLatin1String("user")) {
            found.user = *value;
        } else if (key == QLatin1String("domain")) {
            found.domain = *value;
        } else if (key == QLatin1String("port")) {
            const std::optional<quint16> port = portOf(*value);
            if (!port)
                return std::nullopt;
            found.port = *port;
        }
    }
    // The checks see decoded values, so a share written as "a%2Fb" is caught as "a/b". A missing
    // server or share leaves its field empty and fails here too.
    if (!isHostName(found.server) || !isShareName(found.share))
        return std::nullopt;
    return found;
}

// With the root "/run/user/1000/gvfs", the path "/run/user/1000/gvfs/X/a/b" gives
// "/run/user/1000/gvfs/X". The root itself gives nothing.
std::optional<QString> GvfsShareFolder::shareFolderOf(const QString &path, const QString &gvfsFolder) {
    if (gvfsFolder.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // Both paths are cleaned before they are compared, so ".." steps cannot make a path outside
    // the root look as if it were inside.
    const QString root = QDir::cleanPath(gvfsFolder);
    const QString cleaned = QDir::cleanPath(path);
    // The added slash keeps a sibling such as "/run/user/1000/gvfs2" from matching.
    if (!cleaned.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/"))
        return std::nullopt;
    const qsizetype start = root.size() + 1;
    const qsizetype end = cleaned.indexOf(QLatin1Char('/'), start);
    return cleaned.left(end < 0 ? cleaned.size() : end);
}

std::optional<GvfsShareFolder::Share> GvfsShareFolder::onPath(const QString &path,
                                                              const QString &gvfsFolder) {
    const std::optional<QString> folder = shareFolderOf(path, gvfsFolder);
    if (!folder)
        return std::nullopt;
    return parse(folder->mid(folder->lastIndexOf(QLatin1Char('/')) + 1));
}

std::optional<GvfsShareFolder::Share> GvfsShareFolder::onPath(const QString &path) {
    return onPath(path, MountTable::defaultGvfsFolder());
}

// Builds a key under which different spellings of one place meet: port 0 counts as 445 and the
// share name is lowered, since SMB ignores its case. Share "Photos" without a port and the folder
// "2024/May" in it give "445/photos/2024/May"; the folders keep their case.
std::optional<GvfsShareFolder::Place> GvfsShareFolder::placeOnPath(const QString &path,
                                                                   const QString &gvfsFolder) {
    const std::optional<QString> folder = shareFolderOf(path, gvfsFolder);
    const std::optional<Share> share = onPath(path, gvfsFolder);
    if (!folder || !share)
        return std::nullopt;
    // The folder's length was measured on the cleaned path, so the rest must be cut from the
    // cleaned path too, or the cut could land in the wrong place.
    return Place{share->server, QString::number(share->port == 0 ? kDefaultSMBPort : share->port) +
                                    QLatin1Char('/') + share->share.toLower() +
                                    QDir::cleanPath(path).mid(folder->size())};
}

std::optional<GvfsShareFolder::Place> GvfsShareFolder::placeOnPath(const QString &path) {
    return placeOnPath(path, MountTable::defaultGvfsFolder());
}

// Writes the fields in a fixed alphabetical order and leaves out empty ones, so equal fields give
// equal names. Unlike in the address, a port of 445 is written out when it is set.
QString GvfsShareFolder::folderName(const Share &share) {
    QStringList keys;
    const auto add = [&keys](const char *key, const QString &value) {
        if (!value.isEmpty())
            keys << QLatin1String(key) + QLatin1Char('=') + encoded(value, {});
    };
    add("domain", share.domain);
    add("port", share.port ? QString::number(share.port) : QString());
    add("server", share.server);
    add("share", share.share);
    add("user", share.user);
    return kPrefix + keys.join(QLatin1Char(','));
}

// An IPv6 server needs brackets so that its own colons stay apart from the port's: "fe80::1" with
// port 4450 gives "[fe80::1]:4450".
QString GvfsShareFolder::serverAndPort(const Share &share) {
    QString server = share.server;
    if (server.contains(QLatin1Char(':')) && !server.startsWith(QLatin1Char('[')))
        server = QLatin1Char('[') + server + QLatin1Char(']');
    if (share.port != 0 && share.port != kDefaultSMBPort)
        server += QLatin1Char(':') + QString::number(share.port);
    return server;
}

// A path that is not inside a readable share folder comes back exactly as given, not cleaned.
// Otherwise the share's address replaces the folder, and the rest of the path follows without
// percent-encoding.
QString GvfsShareFolder::shownPath(const QString &path, const QString &gvfsFolder) {
    const std::optional<QString> folder = shareFolderOf(path, gvfsFolder);
    if (!folder)
        return path;
    const std::optional<Share> share = parse(folder->mid(folder->lastIndexOf(QLatin1Char('/')) + 1));
    if (!share)
        return path;
    return url(*share) + QDir::cleanPath(path).mid(folder->size());
}

QString GvfsShareFolder::shownPath(const QString &path) {
    return shownPath(path, MountTable::defaultGvfsFolder());
}

QString GvfsShareFolder::url(const Share &share) {
    QString text = QStringLiteral("smb://");
    if (!share.user.isEmpty()) {
        if (!share.domain.isEmpty())
            text += encoded(share.domain, "-._~") + QLatin1Char(';');
        text += encoded(share.user, "-._~") + QLatin1Char('@');
    }
    QString server = share.server;
    // An IPv6 address stands in brackets, as GVfs itself writes it into the address.
    if (server.contains(QLatin1Char(':')) && !server.startsWith(QLatin1Char('[')))
        server = QLatin1Char('[') + server + QLatin1Char(']');
    // Encoding would turn the brackets and colons of an IPv6 address into %5B, %3A and %5D, so it
    // goes in as it is.
    if (server.startsWith(QLatin1Char('[')))
        text += server;
    else
        text += encoded(server, "-._~");
    if (share.port != 0 && share.port != kDefaultSMBPort)
        text += QLatin1Char(':') + QString::number(share.port);
    return text + QLatin1Char('/') + encoded(share.share, "-._~");
}
