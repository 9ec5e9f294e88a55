#include "Platform/ShareAddress.h"

#include "Platform/ShareURL.h"

namespace {

bool isDigits(QStringView text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A host as written, with a port of one or more digits when there is a colon.
bool isHostAndPort(const QString &text) {
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QStringView after = QStringView(text).mid(close + 1);
        return after.isEmpty() || (after.startsWith(QLatin1Char(':')) && isDigits(after.mid(1)));
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 || isDigits(QStringView(text).mid(colon + 1));
}

// The URL put together again from the text before the user information, the user name and the
// rest; the password between them is gone.
QString joined(const QString &url, qsizetype start, const QString &info, const QString &rest) {
    const qsizetype colon = info.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return url;
    const QString user = info.left(colon);
    return url.left(start) + (user.isEmpty() ? QString() : user + QLatin1Char('@')) + rest;
}

} // namespace

QString ShareAddress::withoutPassword(const QString &url) {
    const std::optional<QString> authority = ShareURL::authority(url);
    if (!authority)
        return url;
    const qsizetype start = ShareURL::authorityStart(url);
    const qsizetype end = start + authority->size();
    const QString hostAndPort = ShareURL::hostAndPort(*authority);

    // A password may hold "/", "?" or "#", which end the authority early: "smb://me:a/b@nas/x" reads
    // as host "me" with port "a". When what stands in the host's place is no host with a numeric
    // port and an "@" follows, the user information runs on to the last "@" before the next "/",
    // "?" or "#", and further while what follows that "@" is still no host.
    if (!isHostAndPort(hostAndPort)) {
        qsizetype infoEnd = -1;
        for (qsizetype from = end; from < url.size();) {
            const qsizetype firstAt = url.indexOf(QLatin1Char('@'), from);
            if (firstAt < 0)
                break;
            qsizetype hostEnd = url.size();
            for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
                const qsizetype at = url.indexOf(stop, firstAt);
                if (at >= 0 && at < hostEnd)
                    hostEnd = at;
            }
            infoEnd = url.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
            if (isHostAndPort(url.mid(infoEnd + 1, hostEnd - infoEnd - 1)))
                break;
            from = hostEnd;
        }
        if (infoEnd >= 0)
            return joined(url, start, url.mid(start, infoEnd - start), url.mid(infoEnd + 1));
    }

    const std::optional<QString> info = ShareURL::userInfo(*authority);
    if (!info)
        return url;
    return joined(url, start, *info, hostAndPort + url.mid(end));
}
