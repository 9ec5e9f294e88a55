/*
 * Asks the X server's command-line tools, xprop and xwininfo, where a window and its frame stand,
 * so a test need not rely on Qt's own idea of the geometry. One reading pairs the client rectangle
 * with the published extents, and the settling loop repeats that reading until it stops changing.
 * Where no extents are published, the window tree is climbed instead. A failed query or an answer
 * that doesn't match gives an empty optional.
 */
#include "X11FramedPlace.h"

#include "X11Server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

std::optional<FramedPlace> FramedPlace::of(WId window) {
    const std::optional<QRect> client = X11Server::shared().windowRect(window);
    QString extents;
    if (!client ||
        !X11Server::shared().runClient(
            QStringLiteral("/usr/bin/xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS")}, &extents))
        return std::nullopt;
    // Left, right, top, bottom.
    const auto sides =
        QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
    if (!sides.hasMatch())
        return std::nullopt;
    // The extents come as left, right, top, bottom, but adjusted() takes left, top, right, bottom,
    // hence captures 1, 3, 2, 4. With extents 1, 1, 20, 5, a 700×500 client at (10, 40) gets a
    // 702×525 frame at (9, 20).
    return FramedPlace{*client, client->adjusted(-sides.captured(1).toInt(), -sides.captured(3).toInt(),
                                                 sides.captured(2).toInt(), sides.captured(4).toInt())};
}

std::optional<FramedPlace> FramedPlace::settled(QWidget *window) {
    std::optional<FramedPlace> last;
    QElapsedTimer timer;
    timer.start();
    int steady = 0;
    while (timer.elapsed() < 20000 && steady < 4) {
        QTest::qWait(100);
        const std::optional<FramedPlace> now = of(window->winId());
        const bool same = now && last && now->frame == last->frame && now->client == last->client;
        // A frame equal to its client means zero extents, which resets the count, so an
        // undecorated window never settles. Four matches in a row take five equal readings.
        steady = (same && now->frame != now->client) ? steady + 1 : 0;
        last = now;
    }
    return steady >= 4 ? last : std::nullopt;
}

std::optional<QRect> FramedPlace::outermost(WId window) {
    WId current = window;
    for (int depth = 0; depth < 8; ++depth) {
        QString tree;
        if (!X11Server::shared().runClient(
                QStringLiteral("/usr/bin/xwininfo"),
                {QStringLiteral("-children"), QStringLiteral("-id"), QString::number(current)}, &tree))
            return std::nullopt;
        const auto root = QRegularExpression(QStringLiteral("Root window id: (0x[0-9a-fA-F]+)")).match(tree);
        const auto parent =
            QRegularExpression(QStringLiteral("Parent window id: (0x[0-9a-fA-F]+)")).match(tree);
        if (!root.hasMatch() || !parent.hasMatch())
            return std::nullopt;
        if (parent.captured(1) == root.captured(1))
            return X11Server::shared().windowRect(current);
        bool ok = false;
        // Base 16 accepts the captured 0x prefix.
        current = parent.captured(1).toULongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
    }
    return std::nullopt;
}

QString FramedPlace::text(const QRect &rect) {
    return QStringLiteral("%1×%2 at (%3, %4)")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y());
}
