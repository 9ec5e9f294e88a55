#include "Platform/ShareAddress.h"

QString ShareAddress::withoutPassword(const QString &url) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return url;
    const qsizetype start = scheme + 3;
    qsizetype end = url.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = url.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = at < 0 ? -1 : authority.left(at).indexOf(QLatin1Char(':'));
    if (colon < 0)
        return url;
    const QString user = authority.left(colon);
    return url.left(start) + (user.isEmpty() ? QString() : user + QLatin1Char('@')) + authority.mid(at + 1) +
           url.mid(end);
}
