#include "Monitor/ShareAddressEntry.h"

#include "Platform/ShareURL.h"

#include <QStringList>

namespace {
const QString kExample = QStringLiteral("Type the share’s address, like smb://server/share.");
const QString kNoPassword = QStringLiteral("Leave the password out of the address; you’ll be asked for it.");
// Server names longer than this are not quoted back: the message must fit its line.
constexpr qsizetype kQuotedServerLength = 63;

ShareAddressEntry::Reading problem(const QString &text) {
    return {std::nullopt, text};
}

// Escapes are read where they decode ("My%20Photos"); a "%" that starts none stays as typed.
QString decodedOrAsTyped(const QString &text) {
    return ShareURL::percentDecoded(text).value_or(text);
}

bool hasControlCharacter(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

QString notAServer(const QString &host) {
    if (host.isEmpty() || host.size() > kQuotedServerLength || hasControlCharacter(host))
        return QStringLiteral("That is not a server name or address.");
    return QStringLiteral("“%1” is not a server name or address.").arg(host);
}
} // namespace

ShareAddressEntry::Reading ShareAddressEntry::read(const QString &typed) {
    QString text = typed.trimmed();
    if (text.size() > maxLength)
        return problem(QStringLiteral("The address is too long."));
    if (text.startsWith(QLatin1String("smb://"), Qt::CaseInsensitive))
        text = text.mid(6);
    else if (text.contains(QLatin1String("://")))
        return problem(QStringLiteral("Only SMB shares can be connected here (smb://server/share)."));
    // "smb:/server/share", "smb:server/share": a scheme short of its slashes, not a server "smb".
    else if (text.startsWith(QLatin1String("smb:"), Qt::CaseInsensitive))
        return problem(kExample);
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return problem(kExample);
    QString authority = text.left(slash);
    const QStringList path = text.mid(slash + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (authority.isEmpty() || path.isEmpty())
        return problem(kExample);

    GvfsShareFolder::Share share;
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        const QString user = decodedOrAsTyped(authority.left(at));
        // A password typed into the address, escaped or not, would be seen by every program on the
        // computer.
        if (user.contains(QLatin1Char(':')))
            return problem(kNoPassword);
        if (hasControlCharacter(user))
            return problem(QStringLiteral("The user name can’t contain control characters."));
        share.user = user;
        authority = authority.mid(at + 1);
    }
    QString host = authority;
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return problem(kExample);
        host = authority.left(close + 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return problem(kExample);
        authority = rest.isEmpty() ? QString() : rest;
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        host = colon < 0 ? authority : authority.left(colon);
        authority = colon < 0 ? QString() : authority.mid(colon);
    }
    if (!authority.isEmpty()) {
        bool ok = false;
        const QString digits = authority.mid(1);
        const uint port = digits.toUInt(&ok);
        bool plain = !digits.isEmpty();
        for (const QChar c : digits)
            plain = plain && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!plain || !ok || port == 0 || port > 65535)
            return problem(QStringLiteral("The port must be a number from 1 to 65535."));
        share.port = static_cast<quint16>(port);
    }
    // The server is never decoded: an escape in it is refused here as in a GVfs share folder.
    if (!GvfsShareFolder::isHostName(host))
        return problem(notAServer(host));
    share.server = host;
    share.share = decodedOrAsTyped(path.first());
    if (!GvfsShareFolder::isShareName(share.share))
        return problem(QStringLiteral(
            "A share’s name can’t be . or .., nor hold /, \\ or control characters (not even escaped)."));
    QStringList folders;
    for (const QString &part : path.mid(1)) {
        const QString folder = decodedOrAsTyped(part);
        if (folder == QLatin1String("."))
            continue;
        if (!GvfsShareFolder::isShareName(folder))
            return problem(QStringLiteral(
                "A folder’s name can’t be .., nor hold /, \\ or control characters (not even escaped)."));
        folders << folder;
    }
    return {Entry{share, GvfsShareFolder::url(share), folders.join(QLatin1Char('/'))}, {}};
}
