/*
 * Draws small symbols by name, as lines and fills scaled to a square and coloured with one tint.
 * Symbols::paint fits the square, then paintShape walks a table of rules and lets the first match
 * draw through a SymbolCanvas; a name without a match becomes a plain dot. Button icons and the
 * SymbolView widget both go through paint, so they look alike, while hasShape asks the same table
 * without the dot. The shapes change the painter's pen and brush freely, because paint saves and
 * restores the painter around them.
 */
#include "UI/Common/Symbols.h"

#include <QAbstractButton>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <cmath>

namespace Symbols {

namespace {

// The largest square that fits, centred in the bounds: 20 by 16 at the origin gives a side of 16
// with its left edge at 2 and its top at 0.
QRectF square(const QRectF &bounds) {
    const double side = std::min(bounds.width(), bounds.height());
    return QRectF(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side);
}

// Colour and width are passed in because the tick is drawn white on a filled circle but in the
// tint on the badge. The painter keeps the pen and the empty brush set here.
void check(QPainter &p, const QRectF &r, const QColor &color, double width) {
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.28, r.top() + r.height() * 0.52);
    path.lineTo(r.left() + r.width() * 0.44, r.top() + r.height() * 0.68);
    path.lineTo(r.left() + r.width() * 0.74, r.top() + r.height() * 0.34);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // drawPath would fill the open line as if it were closed, with the brush that the filled
    // circle leaves set.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Draws with whatever pen is set, so the caller chooses colour and width first. The head is the
// length of its two strokes in the painter's units, not a fraction.
void arrow(QPainter &p, QPointF from, QPointF to, double head) {
    p.drawLine(from, to);
    // Runs backwards from the tip. Changing length or angle keeps a line's first point, so both
    // strokes of the head start at the tip and lie 35 degrees either side of the shaft.
    const QLineF line(to, from);
    QLineF a = line;
    a.setLength(head);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(head);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

// The hands stand at three o'clock: the upright one reaches 28% of the height from the centre, the
// level one only 22% of the width.
void clockFace(QPainter &p, const QRectF &r, double stroke) {
    p.drawEllipse(r);
    const QPointF c = r.center();
    p.drawLine(c, QPointF(c.x(), r.top() + r.height() * 0.22));
    p.drawLine(c, QPointF(r.left() + r.width() * 0.72, c.y()));
    Q_UNUSED(stroke);
}

} // namespace

namespace {

// What every shape is drawn with: the square the shape fills, its side, the stroke that suits the
// side and the tint. Each shape starts from the tint's pen and no brush.
struct SymbolCanvas {
    // The stroke is an eleventh of the side but at least 1, so small symbols stay visible: a side
    // of 22 gives 2, a side of 8 gives 1 instead of 0.73.
    SymbolCanvas(QPainter &painter, const QRectF &r, const QString &name, const QColor &tint)
        : painter(painter), r(r), name(name), tint(tint), s(r.width()), stroke(std::max(1.0, s / 11.0)),
          pen(tint, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin) {}

    // Marks on a filled circle: "checkmark.circle.fill" and its kind.
    void glyphOnFilledCircle() const {
        // Without a pen the disc fills exactly r; an outline would add half a stroke all round. A
        // name that none of the branches below knows leaves the bare disc.
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(r);
        const QRectF in = r.adjusted(s * 0.18, s * 0.18, -s * 0.18, -s * 0.18);
        if (name.startsWith(QLatin1String("checkmark"))) {
            // The tick gets r and not the inset square, since its own points already keep well
            // away from the edge.
            check(painter, r, white, stroke * 1.3);
        } else if (name.startsWith(QLatin1String("stop"))) {
            painter.setBrush(white);
            // The pen is still off, so the square has sharp edges and a side of 0.64 s less 0.24
            // s, which is 0.4 s: 8 for a side of 20.
            painter.drawRect(in.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12));
        } else if (name.startsWith(QLatin1String("arrow.up"))) {
            painter.setPen(QPen(white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
            arrow(painter, QPointF(r.center().x(), in.bottom()), QPointF(r.center().x(), in.top()), s * 0.22);
        } else if (name.startsWith(QLatin1String("arrow.down"))) {
            painter.setPen(QPen(white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
            arrow(painter, QPointF(r.center().x(), in.top()), QPointF(r.center().x(), in.bottom()), s * 0.22);
        } else if (name.startsWith(QLatin1String("xmark"))) {
            painter.setPen(QPen(white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
            const QRectF x = in.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1);
            painter.drawLine(x.topLeft(), x.bottomRight());
            painter.drawLine(x.topRight(), x.bottomLeft());
        } else if (name.startsWith(QLatin1String("minus"))) {
            painter.setPen(QPen(white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(in.left() + s * 0.06, r.center().y()),
                             QPointF(in.right() - s * 0.06, r.center().y()));
        } else if (name.startsWith(QLatin1String("ellipsis"))) {
            painter.setBrush(white);
            // The centres lie 0.22 s apart and each dot is 0.14 s wide, which leaves gaps of 0.08
            // s.
            for (double dx : {-0.22, 0.0, 0.22})
                painter.drawEllipse(QPointF(r.center().x() + s * dx, r.center().y()), s * 0.07, s * 0.07);
        }
    }

    // Marks and signs.
    void xmark() const {
        const QRectF x = r.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
    }
    void questionmarkCircle() const {
        painter.drawEllipse(r);
        QPainterPath hook;
        hook.moveTo(r.left() + s * 0.36, r.top() + s * 0.38);
        hook.cubicTo(r.left() + s * 0.36, r.top() + s * 0.18, r.right() - s * 0.34, r.top() + s * 0.18,
                     r.right() - s * 0.36, r.top() + s * 0.4);
        hook.cubicTo(r.right() - s * 0.38, r.top() + s * 0.52, r.center().x(), r.top() + s * 0.5,
                     r.center().x(), r.top() + s * 0.64);
        painter.drawPath(hook);
        // A point drawn with a round-capped pen is a dot as wide as the stroke, so the mark's dot
        // grows with the hook.
        painter.drawPoint(QPointF(r.center().x(), r.top() + s * 0.78));
    }
    void plus() const {
        painter.drawLine(QPointF(r.center().x(), r.top() + s * 0.1),
                         QPointF(r.center().x(), r.bottom() - s * 0.1));
        painter.drawLine(QPointF(r.left() + s * 0.1, r.center().y()),
                         QPointF(r.right() - s * 0.1, r.center().y()));
    }
    void chevronRight() const {
        // A polyline is neither closed nor filled, so only the two strokes of the angle appear.
        painter.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.35, r.top() + s * 0.15),
                                        QPointF(r.left() + s * 0.7, r.center().y()),
                                        QPointF(r.left() + s * 0.35, r.bottom() - s * 0.15)}));
    }
    void chevronUp() const {
        painter.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.15, r.top() + s * 0.65),
                                        QPointF(r.center().x(), r.top() + s * 0.3),
                                        QPointF(r.right() - s * 0.15, r.top() + s * 0.65)}));
    }
    void appBadgeCheckmark() const {
        painter.drawRoundedRect(r, s * 0.22, s * 0.22);
        check(painter, r, tint, stroke);
    }
    void filledCircle() const {
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(r);
    }
    void infoCircle() const {
        painter.drawEllipse(r);
        painter.drawLine(QPointF(r.center().x(), r.top() + s * 0.45),
                         QPointF(r.center().x(), r.top() + s * 0.75));
        // The dot is filled without an outline, so its width is exactly 1.5 strokes and it stands
        // out from the stem, which is one stroke wide.
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(QPointF(r.center().x(), r.top() + s * 0.28), stroke * 0.75, stroke * 0.75);
    }

    // Arrows.
    void expandArrows() const {
        // The heads' round ends stay inside the corners.
        const QPointF corner(s * 0.06, s * 0.06);
        // Each arrow starts 0.05 s off the centre, so the two shafts do not join into one
        // diagonal.
        arrow(painter, QPointF(r.center().x() - s * 0.05, r.center().y() - s * 0.05), r.topLeft() + corner,
              s * 0.22);
        arrow(painter, QPointF(r.center().x() + s * 0.05, r.center().y() + s * 0.05),
              r.bottomRight() - corner, s * 0.22);
    }
    void collapseArrows() const {
        const QPointF corner(s * 0.06, s * 0.06);
        // The same two diagonals as in expandArrows with their ends swapped, which puts the heads
        // near the centre. A change to one shape's measures usually belongs in the other too.
        arrow(painter, r.topLeft() + corner, QPointF(r.center().x() - s * 0.05, r.center().y() - s * 0.05),
              s * 0.22);
        arrow(painter, r.bottomRight() - corner,
              QPointF(r.center().x() + s * 0.05, r.center().y() + s * 0.05), s * 0.22);
    }
    void arrowLeftArrowRight() const {
        arrow(painter, QPointF(r.left(), r.top() + s * 0.3), QPointF(r.right(), r.top() + s * 0.3), s * 0.25);
        arrow(painter, QPointF(r.right(), r.top() + s * 0.7), QPointF(r.left(), r.top() + s * 0.7), s * 0.25);
    }
    void arrowCounterclockwise() const {
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Starting at 90 and running 270 degrees, the arc goes from the top over the left and the
        // bottom to the right, and leaves the upper right quarter open.
        painter.drawArc(r.adjusted(s * 0.1, s * 0.1, -s * 0.1, -s * 0.1), 90 * 16, 270 * 16);
        // The head sits where the arc starts and points left along its top, so it has to keep the
        // arc's inset of 0.1 s to meet it.
        arrow(painter, QPointF(r.center().x() + s * 0.15, r.top() + s * 0.1),
              QPointF(r.center().x() - s * 0.05, r.top() + s * 0.1), s * 0.2);
    }
    void arrowRight() const {
        arrow(painter, QPointF(r.left() + s * 0.1, r.center().y()),
              QPointF(r.right() - s * 0.1, r.center().y()), s * 0.3);
    }
    void arrowRightCircle() const {
        painter.drawEllipse(r);
        arrow(painter, QPointF(r.left() + s * 0.27, r.center().y()),
              QPointF(r.right() - s * 0.25, r.center().y()), s * 0.2);
    }
    void trayAndArrowUp() const {
        QPainterPath tray;
        // The tray is open at the top. Its two short ledges at 72% of the height stop at 0.32 s
        // from either side, and the arrow rises through the gap between them.
        tray.moveTo(r.left() + s * 0.05, r.top() + s * 0.58);
        tray.lineTo(r.left() + s * 0.05, r.bottom() - s * 0.05);
        tray.lineTo(r.right() - s * 0.05, r.bottom() - s * 0.05);
        tray.lineTo(r.right() - s * 0.05, r.top() + s * 0.58);
        painter.drawPath(tray);
        painter.drawLine(QPointF(r.left() + s * 0.05, r.top() + s * 0.72),
                         QPointF(r.left() + s * 0.32, r.top() + s * 0.72));
        painter.drawLine(QPointF(r.right() - s * 0.32, r.top() + s * 0.72),
                         QPointF(r.right() - s * 0.05, r.top() + s * 0.72));
        arrow(painter, QPointF(r.center().x(), r.top() + s * 0.72),
              QPointF(r.center().x(), r.top() + s * 0.05), s * 0.25);
    }
    void circlePath() const {
        // The inset makes room for the heads: the left end of the upper arc lies at about 0.14 s,
        // and its head reaches 0.1 s further left, to about 0.05 s.
        const QRectF ring = r.adjusted(s * 0.12, s * 0.12, -s * 0.12, -s * 0.12);
        // The upper arc runs from 20 to 160 degrees and the lower one from 200 to 340, which
        // leaves a gap of 40 degrees on each side for the heads.
        painter.drawArc(ring, 20 * 16, 140 * 16);
        painter.drawArc(ring, 200 * 16, 140 * 16);
        const double head = s * 0.16;
        // The upper arc's end at 160 degrees, worked out from 20 degrees by mirroring: left of the
        // centre by the cosine, and above it by the sine, as y grows downwards. If the arc's
        // angles change, this angle must change with them.
        const QPointF topEnd(ring.center().x() - ring.width() / 2 * std::cos(qDegreesToRadians(20.0)),
                             ring.center().y() - ring.height() / 2 * std::sin(qDegreesToRadians(20.0)));
        // The lower arc ends exactly opposite, at 340 degrees, so the point is mirrored through
        // the centre; the strokes of its head are the upper ones with their signs turned.
        const QPointF bottomEnd(2 * ring.center().x() - topEnd.x(), 2 * ring.center().y() - topEnd.y());
        painter.drawLine(topEnd, topEnd + QPointF(-head * 0.6, -head));
        painter.drawLine(topEnd, topEnd + QPointF(head, -head * 0.3));
        painter.drawLine(bottomEnd, bottomEnd + QPointF(head * 0.6, head));
        painter.drawLine(bottomEnd, bottomEnd + QPointF(-head, head * 0.3));
    }

    // Things.
    void scissors() const {
        painter.drawEllipse(QRectF(r.left(), r.top() + s * 0.05, s * 0.32, s * 0.32));
        painter.drawEllipse(QRectF(r.left(), r.bottom() - s * 0.37, s * 0.32, s * 0.32));
        // Each blade starts at one ring and ends on the other half of the right edge, so the two
        // cross.
        painter.drawLine(QPointF(r.left() + s * 0.28, r.top() + s * 0.3),
                         r.bottomRight() - QPointF(0, s * 0.15));
        painter.drawLine(QPointF(r.left() + s * 0.28, r.bottom() - s * 0.3),
                         r.topRight() + QPointF(0, s * 0.15));
    }
    void archivebox() const {
        painter.setBrush(tint);
        painter.drawRect(QRectF(r.left(), r.top() + s * 0.12, s, s * 0.22));
        painter.drawRect(QRectF(r.left() + s * 0.08, r.top() + s * 0.38, s * 0.84, s * 0.52));
        // The handle has to come after the box and in white, since a line in the tint would vanish
        // on the filled box.
        painter.setPen(QPen(white, stroke, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(r.center().x() - s * 0.14, r.top() + s * 0.52),
                         QPointF(r.center().x() + s * 0.14, r.top() + s * 0.52));
    }
    void trash() const {
        // The lid's line at 0.2 s is also the lower edge of the handle, which runs from 0.06 s for
        // 0.14 s; moving one means moving the other.
        painter.drawLine(QPointF(r.left() + s * 0.12, r.top() + s * 0.2),
                         QPointF(r.right() - s * 0.12, r.top() + s * 0.2));
        painter.drawRect(QRectF(r.left() + s * 0.38, r.top() + s * 0.06, s * 0.24, s * 0.14));
        QPainterPath bin;
        bin.moveTo(r.left() + s * 0.2, r.top() + s * 0.3);
        bin.lineTo(r.left() + s * 0.28, r.bottom());
        bin.lineTo(r.right() - s * 0.28, r.bottom());
        bin.lineTo(r.right() - s * 0.2, r.top() + s * 0.3);
        painter.drawPath(bin);
    }
    void magnifyingglass() const {
        painter.drawEllipse(QRectF(r.left(), r.top(), s * 0.66, s * 0.66));
        // The handle starts close to the ring's rim: on the diagonal the rim lies at 0.33 s plus
        // 0.33 s times 0.71, about 0.56 s.
        painter.drawLine(QPointF(r.left() + s * 0.58, r.top() + s * 0.58), r.bottomRight());
    }
    void lock() const {
        const QRectF body(r.left() + s * 0.15, r.top() + s * 0.45, s * 0.7, s * 0.5);
        painter.setBrush(tint);
        painter.drawRoundedRect(body, s * 0.08, s * 0.08);
        painter.setBrush(Qt::NoBrush);
        // An open lock's shackle stands up and to the side.
        const bool open = name.contains(QLatin1String("open"));
        // Closed, the shackle's ends stop at 0.38 s, near enough to the body at 0.45 s for the two
        // strokes to meet. Open, it moves from 0.28 s to 0.48 s across and its ends rise to 0.3 s,
        // clear of the body.
        const double shift = open ? s * 0.2 : 0.0;
        const double lift = open ? s * 0.08 : 0.0;
        painter.drawArc(QRectF(r.left() + s * 0.28 + shift, r.top() + s * 0.08 - lift, s * 0.44, s * 0.6), 0,
                        180 * 16);
    }
    void drive() const {
        const QRectF box(r.left(), r.top() + s * 0.25, s, s * 0.5);
        painter.drawRoundedRect(box, s * 0.1, s * 0.1);
        painter.setBrush(tint);
        // The pen is still the tint's, so the light comes out one stroke wider than its 0.12 s.
        painter.drawEllipse(QRectF(box.right() - s * 0.25, box.center().y() - s * 0.06, s * 0.12, s * 0.12));
        if (name.contains(QLatin1String("connected")))
            painter.drawLine(QPointF(r.center().x(), box.bottom()), QPointF(r.center().x(), r.bottom()));
    }
    void power() const {
        // The arc starts at 125 degrees and runs 290, ending at 55, so the opening of 70 degrees
        // is centred on the top, where the upright line comes down.
        painter.drawArc(r.adjusted(s * 0.1, s * 0.15, -s * 0.1, -s * 0.05), 125 * 16, 290 * 16);
        painter.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.center().y()));
    }
    void docText() const {
        painter.drawRoundedRect(r.adjusted(s * 0.15, 0, -s * 0.15, 0), s * 0.08, s * 0.08);
        for (double y : {0.35, 0.55, 0.75})
            painter.drawLine(QPointF(r.left() + s * 0.3, r.top() + s * y),
                             QPointF(r.right() - s * 0.3, r.top() + s * y));
    }
    void serverRack() const {
        // Three stacked units, each with its light.
        const double unit = s * 0.28;
        // The units fill the height: 0.06 s above, three times 0.28 s and two gaps of 0.04 s end
        // at 0.98 s.
        for (int i = 0; i < 3; ++i) {
            const QRectF box(r.left() + s * 0.06, r.top() + s * 0.06 + i * (unit + s * 0.04), s * 0.88, unit);
            // Pen and brush are set anew each time round, because the light of the unit before
            // leaves no pen and a filled brush.
            painter.setBrush(Qt::NoBrush);
            painter.setPen(pen);
            painter.drawRoundedRect(box, s * 0.05, s * 0.05);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawEllipse(QPointF(box.left() + s * 0.16, box.center().y()), s * 0.05, s * 0.05);
        }
    }

    // Warnings and states.
    void exclamationmarkTriangle() const {
        QPainterPath path;
        path.moveTo(r.center().x(), r.top());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
        path.closeSubpath();
        // The outline in the tint's own colour rounds the triangle's corners through its round
        // joins.
        painter.setPen(QPen(tint, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(tint);
        painter.drawPath(path);
        painter.setPen(QPen(white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(r.center().x(), r.top() + s * 0.38),
                         QPointF(r.center().x(), r.top() + s * 0.7));
        painter.drawPoint(QPointF(r.center().x(), r.top() + s * 0.86));
    }
    void clockOrCalendar() const {
        // The face is shrunk to 85% towards the upper left, so that the badge in the lower right
        // corner can stick out beyond it. Names that start with "calendar" get the same clock.
        clockFace(painter, r.adjusted(0, 0, -s * 0.15, -s * 0.15), stroke);
        if (name.contains(QLatin1String("exclamationmark"))) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            painter.drawEllipse(QRectF(r.right() - s * 0.36, r.bottom() - s * 0.36, s * 0.36, s * 0.36));
        }
    }
    void xmarkOctagon() const {
        // The octagon's corners, clockwise from the top edge's left end.
        QPolygonF octagon;
        // Close to a regular octagon: the straight sides are 0.42 s long and the slanted ones 0.29
        // s times 1.41, about 0.41 s.
        const double cut = s * 0.29;
        octagon << QPointF(r.left() + cut, r.top()) << QPointF(r.right() - cut, r.top())
                << QPointF(r.right(), r.top() + cut) << QPointF(r.right(), r.bottom() - cut)
                << QPointF(r.right() - cut, r.bottom()) << QPointF(r.left() + cut, r.bottom())
                << QPointF(r.left(), r.bottom() - cut) << QPointF(r.left(), r.top() + cut);
        // With ".fill" the cross is white and a little thicker on a filled shape; otherwise the
        // brush stays empty and outline and cross are both in the tint.
        const bool filled = name.endsWith(QLatin1String(".fill"));
        if (filled)
            painter.setBrush(tint);
        painter.drawPolygon(octagon);
        painter.setPen(
            QPen(filled ? white : tint, stroke * (filled ? 1.2 : 1.0), Qt::SolidLine, Qt::RoundCap));
        const QRectF x = r.adjusted(s * 0.33, s * 0.33, -s * 0.33, -s * 0.33);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
    }
    void progressSpinner() const {
        // Eight spokes, fading round the circle.
        for (int i = 0; i < 8; ++i) {
            QColor spoke = tint;
            // Scales the tint's own opacity, so a translucent tint stays translucent: the first
            // spoke gets a quarter of it, the last, at i = 7, all of it.
            spoke.setAlphaF(tint.alphaF() * (0.25 + 0.75 * i / 7.0));
            painter.setPen(QPen(spoke, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
            // Spokes step 45 degrees counterclockwise from three o'clock. Each runs from 45% of
            // its ray outwards, about 0.2 s to 0.45 s, which keeps the middle free. The picture
            // itself stands still; turning it is left to the caller, for example through
            // SymbolView::setRotation.
            const QLineF ray = QLineF::fromPolar(s * 0.45, i * 45.0).translated(r.center());
            painter.drawLine(QLineF(r.center(), ray.p2()).pointAt(0.45), ray.p2());
        }
    }

    // The four references are borrowed from the caller, so a canvas must not outlive the call that
    // made it.
    QPainter &painter;
    const QRectF &r;
    const QString &name;
    const QColor &tint;
    // Members are initialised in the order they are declared, and stroke is worked out from s and
    // pen from stroke, so these three must keep their order.
    const double s;
    const double stroke;
    const QPen pen;
    const QColor white{Qt::white};
};

// How a rule's key is matched against a symbol's name.
enum class SymbolMatch { exact, prefix, suffix, contains };

// A shape's method takes no arguments; one that serves several names, such as lock or
// xmarkOctagon, looks at the canvas's name to tell them apart.
struct SymbolShapeRule {
    SymbolMatch match;
    QLatin1String key;
    void (SymbolCanvas::*draw)() const;
};

// The first rule whose key matches draws the name, so a name that several keys match ("lock.drive")
// keeps the shape of the earliest.
const SymbolShapeRule symbolShapeRules[] = {
    {SymbolMatch::suffix, QLatin1String(".circle.fill"), &SymbolCanvas::glyphOnFilledCircle},
    {SymbolMatch::exact, QLatin1String("xmark"), &SymbolCanvas::xmark},
    {SymbolMatch::exact, QLatin1String("questionmark.circle"), &SymbolCanvas::questionmarkCircle},
    {SymbolMatch::exact, QLatin1String("arrow.up.left.and.arrow.down.right"), &SymbolCanvas::expandArrows},
    {SymbolMatch::exact, QLatin1String("scissors"), &SymbolCanvas::scissors},
    {SymbolMatch::prefix, QLatin1String("archivebox"), &SymbolCanvas::archivebox},
    {SymbolMatch::prefix, QLatin1String("exclamationmark.triangle"), &SymbolCanvas::exclamationmarkTriangle},
    {SymbolMatch::prefix, QLatin1String("clock"), &SymbolCanvas::clockOrCalendar},
    {SymbolMatch::prefix, QLatin1String("calendar"), &SymbolCanvas::clockOrCalendar},
    {SymbolMatch::exact, QLatin1String("trash"), &SymbolCanvas::trash},
    {SymbolMatch::exact, QLatin1String("magnifyingglass"), &SymbolCanvas::magnifyingglass},
    {SymbolMatch::prefix, QLatin1String("lock"), &SymbolCanvas::lock},
    {SymbolMatch::contains, QLatin1String("drive"), &SymbolCanvas::drive},
    {SymbolMatch::exact, QLatin1String("plus"), &SymbolCanvas::plus},
    {SymbolMatch::exact, QLatin1String("chevron.right"), &SymbolCanvas::chevronRight},
    {SymbolMatch::exact, QLatin1String("power"), &SymbolCanvas::power},
    {SymbolMatch::exact, QLatin1String("doc.text"), &SymbolCanvas::docText},
    {SymbolMatch::exact, QLatin1String("arrow.left.arrow.right"), &SymbolCanvas::arrowLeftArrowRight},
    {SymbolMatch::exact, QLatin1String("arrow.counterclockwise"), &SymbolCanvas::arrowCounterclockwise},
    {SymbolMatch::exact, QLatin1String("arrow.down.right.and.arrow.up.left"), &SymbolCanvas::collapseArrows},
    {SymbolMatch::exact, QLatin1String("app.badge.checkmark"), &SymbolCanvas::appBadgeCheckmark},
    {SymbolMatch::exact, QLatin1String("circle.fill"), &SymbolCanvas::filledCircle},
    {SymbolMatch::exact, QLatin1String("arrow.right"), &SymbolCanvas::arrowRight},
    {SymbolMatch::exact, QLatin1String("arrow.right.circle"), &SymbolCanvas::arrowRightCircle},
    {SymbolMatch::exact, QLatin1String("chevron.up"), &SymbolCanvas::chevronUp},
    {SymbolMatch::exact, QLatin1String("info.circle"), &SymbolCanvas::infoCircle},
    {SymbolMatch::prefix, QLatin1String("xmark.octagon"), &SymbolCanvas::xmarkOctagon},
    {SymbolMatch::exact, QLatin1String("server.rack"), &SymbolCanvas::serverRack},
    {SymbolMatch::exact, QLatin1String("tray.and.arrow.up"), &SymbolCanvas::trayAndArrowUp},
    {SymbolMatch::exact, QLatin1String("arrow.triangle.2.circlepath"), &SymbolCanvas::circlePath},
    {SymbolMatch::exact, QLatin1String("progress.spinner"), &SymbolCanvas::progressSpinner},
};

// The comparison respects case. "circle.fill" has no dot in front, so it does not match the suffix
// ".circle.fill" and reaches its own exact rule further down.
bool symbolRuleMatches(const SymbolShapeRule &rule, const QString &name) {
    switch (rule.match) {
    case SymbolMatch::exact:
        return name == rule.key;
    case SymbolMatch::prefix:
        return name.startsWith(rule.key);
    case SymbolMatch::suffix:
        return name.endsWith(rule.key);
    case SymbolMatch::contains:
        return name.contains(rule.key);
    }
    // Reached only by a value outside the enumerators, which then matches nothing.
    return false;
}

// Draws the symbol's own shape; false for a name without one.
bool paintShape(QPainter &painter, const QRectF &r, const QString &name, const QColor &tint) {
    const SymbolCanvas canvas(painter, r, name, tint);
    // The shapes count on this start: many of them draw their outlines without setting a pen or
    // clearing the brush. The painter is not put back afterwards, so a caller that goes on using
    // it must save it first.
    painter.setPen(canvas.pen);
    painter.setBrush(Qt::NoBrush);
    for (const SymbolShapeRule &rule : symbolShapeRules) {
        if (symbolRuleMatches(rule, name)) {
            (canvas.*rule.draw)();
            return true;
        }
    }
    return false;
}

} // namespace

void paint(QPainter &painter, const QRectF &bounds, const QString &name, const QColor &tint) {
    // Outlines are stroked on the shape's edge: half the pen lies outside it, and would be cut off at
    // the square's edge (a ring flattened on four sides).
    const QRectF whole = square(bounds);
    // The shapes reckon their pen from the smaller square, so it never needs more room than is
    // kept here: a side of 44 gives up 2 on each edge, and the remaining 40 gets a pen of about
    // 3.6, half of which is 1.8.
    const double half = std::max(1.0, whole.width() / 11.0) / 2;
    const QRectF r = whole.adjusted(half, half, -half, -half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!paintShape(painter, r, name, tint)) {
        // A name without a shape of its own still shows that something is there.
        const double s = r.width();
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        // The dot takes the middle 60% of the square.
        painter.drawEllipse(r.adjusted(s * 0.2, s * 0.2, -s * 0.2, -s * 0.2));
    }
    painter.restore();
}

// Draws the symbol on a throwaway image and reports whether a rule matched, so the answer cannot
// drift from the table. It calls paintShape directly, as paint would hide a missing shape behind
// its dot.
bool hasShape(const QString &name) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    return paintShape(painter, QRectF(0.5, 0.5, 15, 15), name, Qt::black);
}

QIcon icon(const QString &name, const QColor &tint, int size) {
    // Twice the pixels at a ratio of 2 keep the icon sharp on dense screens, while the painter
    // still counts in plain units: for size 16 the pixmap has 32 by 32 pixels and the symbol is
    // drawn into 16 by 16.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(painter, QRectF(0, 0, size, size), name, tint);
    // The painter has to let go of the pixmap before the icon takes it over.
    painter.end();
    return QIcon(pixmap);
}

// The tint is fixed in the icon's pixels, so a change of palette needs another call with the new
// colour.
void setButtonSymbol(QAbstractButton *button, const QString &name, const QColor &tint, int size) {
    button->setIcon(icon(name, tint, size));
    button->setIconSize(QSize(size, size));
    // An icon cannot be asked for the symbol's name, so the button carries it as a property;
    // SymbolView does the same.
    button->setProperty("symbol", name);
}

} // namespace Symbols

SymbolView::SymbolView(const QString &name, const QColor &tint, int size, QWidget *parent)
    : QWidget(parent), name_(name), tint_(tint) {
    setFixedSize(size, size);
    setProperty("symbol", name);
    // Clicks pass through to the widget beneath, so a symbol laid on a clickable parent does not
    // swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &name, const QColor &tint) {
    // Setting the same symbol again costs no repaint, so callers may do it on every refresh.
    if (name_ == name && tint_ == tint)
        return;
    name_ = name;
    tint_ = tint;
    setProperty("symbol", name);
    update();
}

// A factor on the drawing only, taken about the centre: the widget keeps its fixed size, so a
// symbol scaled above 1 is cut off at the widget's edge.
void SymbolView::setScale(double scale) {
    scale_ = scale;
    update();
}

// Positive degrees turn clockwise, as QPainter::rotate does.
void SymbolView::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

void SymbolView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    if (rotation_ != 0) {
        // Moves the origin to the centre, turns, and moves it back, so the symbol spins in place
        // and not round the widget's corner. The conversion to QRectF matters: for a 16 by 16
        // widget QRect's centre is 7, 7 and the true one 8, 8, and the symbol would wobble.
        painter.translate(QRectF(rect()).center());
        painter.rotate(rotation_);
        painter.translate(-QRectF(rect()).center());
    }
    const QRectF full(rect());
    const QSizeF size = full.size() * scale_;
    const QRectF scaled(full.center().x() - size.width() / 2, full.center().y() - size.height() / 2,
                        size.width(), size.height());
    // A disabled widget takes the palette's disabled text colour in place of its tint; tint_ is
    // kept and is used again once the widget is enabled.
    Symbols::paint(painter, scaled, name_,
                   isEnabled() ? tint_ : palette().color(QPalette::Disabled, QPalette::WindowText));
}
