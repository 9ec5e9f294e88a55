/*
 * Cuts a share URL's text in layers, each function building on the one before: the authority is
 * found first, then split into user information and host with port, and from these come the port,
 * the raw host, the decoded host and the station name. An absent result at one layer makes the
 * host functions above it absent too. Only the raw host, and what builds on it, demands a
 * well-formed scheme; the other cuts settle for the first "://". There is no shared state, so the
 * functions can be called in any order.
 */
#include "Platform/ShareURL.h"

#include <QStringDecoder>

#include <cctype>

namespace ShareURL {

namespace {
// A scheme of ASCII letters, digits, "+", "-" and ".", starting with a letter, then "://".
bool hasScheme(const QString &url) {
    // isLetter() also accepts letters outside ASCII, hence the extra bound on the code.
    if (url.isEmpty() || !url.at(0).isLetter() || url.at(0).unicode() > 0x7f)
        return false;
    qsizetype i = 0;
    while (i < url.size() && url.at(i) != QLatin1Char(':')) {
        const QChar c = url.at(i);
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                                    c == QLatin1Char('.')))
            return false;
        ++i;
    }
    // Here i stands at the first colon or at the end of the text. "smb:nas" fails for want of the
    // slashes, and text without a colon fails because nothing is left to compare.
    return QStringView(url).mid(i).startsWith(QLatin1String("://"));
}
} // namespace

qsizetype authorityStart(const QString &url) {
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    return scheme < 0 ? -1 : scheme + 3;
}

std::optional<QString> authority(const QString &url) {
    const qsizetype start = authorityStart(url);
    if (start < 0)
        return std::nullopt;
    qsizetype end = url.size();
    for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = url.indexOf(stop, start);
        if (at >= 0 && at < end)
            end = at;
    }
    return url.mid(start, end - start);
}

std::optional<QString> userInfo(const QString &authority) {
    // The last "@" divides, so a user name may hold one itself: "me@corp@nas" gives "me@corp".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    return authority.left(at);
}

QString hostAndPort(const QString &authority) {
    // Without an "@" the index is -1, and adding 1 makes the cut start at 0, which keeps the whole
    // text.
    return authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
}

std::optional<QString> portText(const QString &url) {
    const QString hostPort = hostAndPort(authority(url).value_or(QString()));
    qsizetype colon = -1;
    // Colons inside brackets belong to an IPv6 address, so only one directly after "]" starts a
    // port: "[::1]:445" gives "445".
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close >= 0 && close + 1 < hostPort.size() && hostPort[close + 1] == QLatin1Char(':'))
            colon = close + 1;
    } else {
        colon = hostPort.lastIndexOf(QLatin1Char(':'));
    }
    if (colon < 0 || colon + 1 == hostPort.size())
        return std::nullopt;
    return hostPort.mid(colon + 1);
}

std::optional<QString> rawHost(const QString &url) {
    if (!hasScheme(url))
        return std::nullopt;
    const QString hostPort = hostAndPort(authority(url).value_or(QString()));
    QString host;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = hostPort.mid(1, close - 1);
    } else {
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        host = colon >= 0 ? hostPort.left(colon) : hostPort;
    }
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

std::optional<QString> percentDecoded(const QString &text) {
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) != '%') {
            bytes.append(utf8.at(i));
            continue;
        }
        // Both digits must exist: in "%4" at the end of the text, i + 2 reaches the size and the
        // escape is refused.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        bool ok = false;
        const QByteArray pair = utf8.mid(i + 1, 2);
        // toInt() alone would accept a sign, as in "%+5", so both characters are checked first.
        // The cast keeps bytes above 0x7f from reaching isxdigit() as negative values.
        if (!std::isxdigit(static_cast<unsigned char>(pair.at(0))) ||
            !std::isxdigit(static_cast<unsigned char>(pair.at(1))))
            return std::nullopt;
        const int value = pair.toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        bytes.append(static_cast<char>(value));
        i += 2;
    }
    // Decoding waits until all bytes are collected, because one character may span several
    // escapes, as in "%C3%A9". Stateless makes a sequence cut off at the end an error instead of
    // input kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> decodedHost(const QString &url) {
    const auto host = rawHost(url);
    if (!host)
        return std::nullopt;
    return percentDecoded(*host);
}

std::optional<QString> stationName(const QString &url) {
    const auto host = decodedHost(url);
    if (!host)
        return std::nullopt;
    // Searched in the decoded host, so an escaped name such as "Studio%20A" comes out as "studio
    // a".
    const qsizetype marker = host->indexOf(QLatin1String("._smb._tcp."), 0, Qt::CaseInsensitive);
    if (marker < 0)
        return std::nullopt;
    return host->left(marker).toLower();
}

} // namespace ShareURL
