/*
 * Picks the host out of a URL by scanning its text, and decodes percent-escapes strictly. rawHost
 * finds the host and keeps its spelling; decodedHost passes that on to percentDecoded, and a
 * failure in either step gives no value rather than a partial one.
 */
#include "Settings/ShareURL.h"

#include <QStringDecoder>

#include <cctype>

namespace ShareURL {

std::optional<QString> rawHost(const QString &url) {
    // scheme ":" "//" authority
    qsizetype i = 0;
    // isLetter also accepts letters outside ASCII, hence the second limit.
    if (url.isEmpty() || !url.at(0).isLetter() || url.at(0).unicode() > 0x7f)
        return std::nullopt;
    while (i < url.size() && url.at(i) != QLatin1Char(':')) {
        const QChar c = url.at(i);
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                                    c == QLatin1Char('.')))
            return std::nullopt;
        ++i;
    }
    // Also catches text without any colon, where i has reached the end.
    if (!QStringView(url).mid(i).startsWith(QLatin1String("://")))
        return std::nullopt;
    i += 3;
    qsizetype end = i;
    while (end < url.size() && url.at(end) != QLatin1Char('/') && url.at(end) != QLatin1Char('?') &&
           url.at(end) != QLatin1Char('#'))
        ++end;
    QString authority = url.mid(i, end - i);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString host;
    if (authority.startsWith(QLatin1Char('['))) {
        // Inside brackets colons belong to the IPv6 address, so the port is not searched for
        // there.
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = authority.mid(1, close - 1);
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        host = colon >= 0 ? authority.left(colon) : authority;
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
        // Both digits must be present: "%4" at the end of the text is refused.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        bool ok = false;
        const QByteArray pair = utf8.mid(i + 1, 2);
        // toInt alone would take a sign, as in "%+5".
        if (!std::isxdigit(static_cast<unsigned char>(pair.at(0))) ||
            !std::isxdigit(static_cast<unsigned char>(pair.at(1))))
            return std::nullopt;
        const int value = pair.toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        bytes.append(static_cast<char>(value));
        i += 2;
    }
    // Decoding waits until all bytes are collected, since one character may span escapes: "%C3%A9"
    // is a single letter. Stateless makes a sequence cut off at the end an error.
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

} // namespace ShareURL
