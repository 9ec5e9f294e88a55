#include "Platform/GvfsShareFolder.h"

#include "Platform/ShareURL.h"

#include <QStringList>
#include <QUrl>

namespace {
const QLatin1String kPrefix("smb-share:");
constexpr quint16 kDefaultSMBPort = 445;

QString encoded(const QString &text, const QByteArray &keep) {
    return QString::fromUtf8(QUrl::toPercentEncoding(text, keep));
}
} // namespace

std::optional<GvfsShareFolder::Share> GvfsShareFolder::parse(const QString &folderName) {
    if (!folderName.startsWith(kPrefix))
        return std::nullopt;
    Share found;
    for (const QString &pair : folderName.mid(kPrefix.size()).split(QLatin1Char(','))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = pair.left(eq);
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
            bool ok = false;
            const uint port = value->toUInt(&ok);
            if (!ok || port == 0 || port > 65535)
                return std::nullopt;
            found.port = static_cast<quint16>(port);
        }
    }
    if (found.server.isEmpty() || found.share.isEmpty())
        return std::nullopt;
    return found;
}

std::optional<GvfsShareFolder::Share> GvfsShareFolder::onPath(const QString &path) {
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.startsWith(kPrefix))
            return parse(component);
    }
    return std::nullopt;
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
    if (server.startsWith(QLatin1Char('[')))
        text += server;
    else
        text += encoded(server, "-._~");
    if (share.port != 0 && share.port != kDefaultSMBPort)
        text += QLatin1Char(':') + QString::number(share.port);
    return text + QLatin1Char('/') + encoded(share.share, "-._~/");
}
