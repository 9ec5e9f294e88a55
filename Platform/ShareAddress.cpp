#include "Platform/ShareAddress.h"

#include "Platform/ShareURL.h"

QString ShareAddress::withoutPassword(const QString &url) {
    const std::optional<QString> authority = ShareURL::authority(url);
    if (!authority)
        return url;
    const std::optional<QString> info = ShareURL::userInfo(*authority);
    const qsizetype colon = info ? info->indexOf(QLatin1Char(':')) : -1;
    if (colon < 0)
        return url;
    const qsizetype start = ShareURL::authorityStart(url);
    const QString user = info->left(colon);
    return url.left(start) + (user.isEmpty() ? QString() : user + QLatin1Char('@')) +
           ShareURL::hostAndPort(*authority) + url.mid(start + authority->size());
}
