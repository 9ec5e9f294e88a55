#include "Monitor/ShareAddressEntry.h"

#include "Platform/GvfsShareFolder.h"
#include "Platform/ShareURL.h"

#include <QStringList>

namespace {
const QString kExample = QStringLiteral("Type the share’s address, like smb://server/share.");

ShareAddressEntry::Reading problem(const QString &text) {
    return {std::nullopt, text};
}

// Escapes are read where they decode ("My%20Photos"); a "%" that starts none stays as typed.
QString decodedOrAsTyped(const QString &text) {
    return ShareURL::percentDecoded(text).value_or(text);
}
} // namespace

ShareAddressEntry::Reading ShareAddressEntry::read(const QString &typed) {
    QString text = typed.trimmed();
    if (text.startsWith(QLatin1String("smb://"), Qt::CaseInsensitive))
        text = text.mid(6);
    else if (text.contains(QLatin1String("://")))
        return problem(QStringLiteral("Only SMB shares can be connected here (smb://server/share)."));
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
        const QString user = authority.left(at);
        // A password typed into the address would be seen by every program on the computer.
        if (user.contains(QLatin1Char(':')))
            return problem(QStringLiteral("Leave the password out of the address; you’ll be asked for it."));
        share.user = decodedOrAsTyped(user);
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
    if (!GvfsShareFolder::isHostName(host))
        return problem(QStringLiteral("“%1” is not a server name or address.").arg(host));
    share.server = host;
    share.share = decodedOrAsTyped(path.first());
    QStringList folders;
    for (const QString &part : path.mid(1)) {
        const QString folder = decodedOrAsTyped(part);
        if (folder == QLatin1String("..") || folder.contains(QLatin1Char('/')))
            return problem(kExample);
        if (folder != QLatin1String("."))
            folders << folder;
    }
    if (share.share == QLatin1String(".") || share.share == QLatin1String(".."))
        return problem(kExample);
    return {Entry{GvfsShareFolder::url(share), folders.join(QLatin1Char('/'))}, {}};
}
