#include "Monitor/ShareAddressEntry.h"

#include "Platform/ShareURL.h"

#include <QStringList>
#include <QUrl>

namespace {
const QString kExample = QStringLiteral("Type the share’s address, like smb://server/share.");
const QString kNoPassword = QStringLiteral("Leave the password out of the address; you’ll be asked for it.");
// Server names longer than this are not quoted back: the message must fit its line.
constexpr qsizetype kQuotedServerLength = 63;

const QString kInvisible =
    QStringLiteral("The address can’t hold control or formatting characters (like a line "
                   "break or a text-direction mark); type it again without them.");
const QString kBrokenEscape = QStringLiteral("A % in the address must start an escape of two hex digits, "
                                             "like %20 for a blank; write % itself as %25.");
const QString kNotUTF8 =
    QStringLiteral("The escapes in the address don’t spell text: they must be UTF-8, like %C3%BC for ü.");
const QString kBadShare = QStringLiteral(
    "A share’s name can’t be . or .., nor hold /, \\, control or formatting characters (not even escaped).");
const QString kBadFolder = QStringLiteral(
    "A folder’s name can’t be .., nor hold /, \\, control or formatting characters (not even escaped).");

ShareAddressEntry::Reading problem(const QString &text) {
    return {std::nullopt, text};
}

// Characters that show as nothing or change how the text around them shows: controls (C0 and C1),
// format characters (bidirectional overrides and isolates, zero-width marks, tags), line and paragraph
// separators, a half of a character, and noncharacters (U+FFFF and its kin, which a URL reader turns
// into replacement characters). An address holding one reads one way and means another, and the login
// dialog would show the share's name rearranged.
bool hasInvisibleCharacter(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isNonCharacter(c))
            return true;
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isAscii(const QString &text) {
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// A part's escapes decoded ("My%20Photos"), or why they cannot be: a "%" that starts no escape, or
// escapes that spell no UTF-8 text. Neither is taken as typed: "%zz" would reach the server as some
// other name, or as none.
std::optional<QString> decoded(const QString &text, QString &why) {
    if (std::optional<QString> value = ShareURL::percentDecoded(text))
        return value;
    why = kNotUTF8;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') &&
            (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])))
            why = kBrokenEscape;
    }
    return std::nullopt;
}

QString notAServer(const QString &host) {
    if (host.isEmpty() || host.size() > kQuotedServerLength || hasInvisibleCharacter(host))
        return QStringLiteral("That is not a server name or address.");
    return QStringLiteral("“%1” is not a server name or address.").arg(host);
}
} // namespace

ShareAddressEntry::Reading ShareAddressEntry::read(const QString &typed) {
    QString text = typed.trimmed();
    if (text.size() > maxLength)
        return problem(QStringLiteral("The address is too long."));
    if (hasInvisibleCharacter(text))
        return problem(kInvisible);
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
        // A password typed into the address, escaped or not, would be seen by every program on the
        // computer.
        if (authority.left(at).contains(QLatin1Char(':')))
            return problem(kNoPassword);
        QString why;
        const std::optional<QString> user = decoded(authority.left(at), why);
        if (!user)
            return problem(why);
        if (user->contains(QLatin1Char(':')))
            return problem(kNoPassword);
        if (hasInvisibleCharacter(*user))
            return problem(QStringLiteral("The user name can’t contain control or formatting characters."));
        share.user = *user;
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
    // The server is never decoded: an escape in it is refused here as in a GVfs share folder. An
    // international name ("bücher.example") is mounted, and so recorded, in the ASCII form that name
    // servers know and GVfs names its folder with ("xn--bcher-kva.example").
    QString server = host;
    if (!host.startsWith(QLatin1Char('[')) && !isAscii(host))
        server = QString::fromLatin1(QUrl::toAce(host));
    if (!GvfsShareFolder::isHostName(server))
        return problem(notAServer(host));
    share.server = server;
    QString why;
    const std::optional<QString> shareName = decoded(path.first(), why);
    if (!shareName)
        return problem(why);
    if (!GvfsShareFolder::isShareName(*shareName) || hasInvisibleCharacter(*shareName))
        return problem(kBadShare);
    share.share = *shareName;
    QStringList folders;
    for (const QString &part : path.mid(1)) {
        const std::optional<QString> folder = decoded(part, why);
        if (!folder)
            return problem(why);
        if (*folder == QLatin1String("."))
            continue;
        if (!GvfsShareFolder::isShareName(*folder) || hasInvisibleCharacter(*folder))
            return problem(kBadFolder);
        folders << *folder;
    }
    return {Entry{share, GvfsShareFolder::url(share), folders.join(QLatin1Char('/'))}, {}};
}
