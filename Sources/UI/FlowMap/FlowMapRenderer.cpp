/*
 * Paints one frame of the map in layers: links with their resting markers, then moving glyphs,
 * then stations, then the server. drawMap first measures a box for each station and routes the
 * links around the boxes; links and glyphs follow those paths, save for the straight ropes of the
 * pulley style. While trips are drawn it gathers the arrival pulse and the wheel's angle, which
 * drawServer needs, so the server comes last. Trip ages come from FlowMotion and are compared with
 * fixed phase limits; node positions and label widths come from MapGeometry.
 */
#include "UI/FlowMap/FlowMapRenderer.h"

#include "App/FlowMap/FlowMotion.h"
#include "App/FlowMap/LabelFitting.h"
#include "App/FlowMap/MapGeometry.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using Style = TransferFlowMap::Style;
using FlowMotion::smoothstep;

constexpr double kTravel = FlowMotion::travelTime;

double length(const QPointF &v) {
    return std::hypot(v.x(), v.y());
}

// A pen whose dash lengths are given in points, whatever its width.
QPen dashedPen(const QColor &color, double width, double on, double off) {
    // Qt counts dash lengths in multiples of the pen's width, so both are divided by it: 3 on and
    // 3 off at width 1.2 become 2.5 and 2.5. The width must not be zero. Flat caps keep the dashes
    // from growing into the gaps.
    QPen pen(color, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({on / width, off / width});
    return pen;
}

QPen roundPen(const QColor &color, double width) {
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

// A glyph's direction along a link and its normal.
struct Direction {
    QPointF u;
    QPointF n;
};
// The normal is the direction turned by a quarter: u = (1, 0) gives n = (0, 1), which points down
// the screen because y grows downwards. The glyph helpers multiply both by distances in points, so
// they count on u having length 1.
Direction directionAt(const QList<QPointF> &path, double fraction) {
    const QPointF u = MapGeometry::directionAlong(path, fraction);
    return {u, QPointF(-u.y(), u.x())};
}
QPointF pointAt(const QList<QPointF> &path, double fraction) {
    return MapGeometry::pointAlong(path, fraction);
}
// The polyline from its start up to `fraction` of its length.
QPainterPath partOf(const QList<QPointF> &path, double fraction) {
    QPainterPath part;
    if (path.isEmpty())
        return part;
    part.moveTo(path.first());
    double total = 0;
    for (int i = 1; i < path.size(); ++i)
        total += length(path[i] - path[i - 1]);
    // Turns the fraction into a distance that the loop uses up piece by piece. With pieces of 30
    // and 10 and a fraction of 0.8, left starts at 32, the first piece is added whole and the line
    // ends 2 into the second. At fraction 0 the path holds its start point only, so stroking it
    // shows nothing.
    double left = std::clamp(fraction, 0.0, 1.0) * total;
    for (int i = 1; i < path.size() && left > 0; ++i) {
        const double piece = length(path[i] - path[i - 1]);
        if (piece >= left) {
            part.lineTo(path[i - 1] + (path[i] - path[i - 1]) * (left / std::max(piece, 1e-9)));
            break;
        }
        part.lineTo(path[i]);
        left -= piece;
    }
    return part;
}

// Strokes a shaft 11 * s long centred on c, with a head whose sides run 4.2 * s back and 4.2 * s
// out, so at 45 degrees. The line width is not scaled by s; callers that shrink the arrow pass a
// thinner width themselves.
void drawShortArrow(QPainter &p, const QPointF &c, const Direction &d, double s, const QColor &color,
                    double width) {
    const QPointF tip = c + 5.5 * s * d.u;
    QPainterPath path;
    path.moveTo(c - 5.5 * s * d.u);
    path.lineTo(tip);
    path.moveTo(tip - 4.2 * s * d.u + 4.2 * s * d.n);
    path.lineTo(tip);
    path.lineTo(tip - 4.2 * s * d.u - 4.2 * s * d.n);
    p.strokePath(path, roundPen(color, width));
}

// The tip lies 6 ahead of c and the wings 4 behind it; the point 1.5 behind c cuts a notch into
// the back edge.
void drawDart(QPainter &p, const QPointF &c, const Direction &d, const QColor &color) {
    QPainterPath path;
    path.moveTo(c + 6 * d.u);
    path.lineTo(c - 4 * d.u + 5 * d.n);
    path.lineTo(c - 1.5 * d.u);
    path.lineTo(c - 4 * d.u - 5 * d.n);
    path.closeSubpath();
    p.fillPath(path, color);
}

// The page stays upright whatever way the link runs. Its outline is 8 by 10 and starts 4 left of
// and 5 above c, which centres it there. The white fill goes first, so it largely hides the link
// beneath but not the outline and fold.
void drawPage(QPainter &p, const QPointF &c, const QColor &color, double a, const FlowMapColors &colors) {
    const QPointF o(c.x() - 4, c.y() - 5);
    QPainterPath outline;
    outline.moveTo(o);
    outline.lineTo(o + QPointF(5, 0));
    outline.lineTo(o + QPointF(8, 3));
    outline.lineTo(o + QPointF(8, 10));
    outline.lineTo(o + QPointF(0, 10));
    outline.closeSubpath();
    QPainterPath fold;
    fold.moveTo(o + QPointF(5, 0));
    fold.lineTo(o + QPointF(5, 3));
    fold.lineTo(o + QPointF(8, 3));
    p.fillPath(outline, FlowMapColors::withOpacity(colors.white, 0.9 * a));
    QPen pen(FlowMapColors::withOpacity(color, a), 1.2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    p.strokePath(outline, pen);
    pen.setWidthF(1.0);
    p.strokePath(fold, pen);
}

void drawDot(QPainter &p, const QPointF &c, double a, const FlowMapColors &colors) {
    QPainterPath path;
    path.addEllipse(c, 2.25, 2.25);
    p.fillPath(path, FlowMapColors::withOpacity(colors.gray, 0.65 * a));
}

struct Chevron {
    double scale;
    double opacity;
};
// Indexed from the leading arrow back, each one smaller and fainter. Line widths are 1.8 times the
// scale but at least 1, a floor that matters only for the last arrow: 1.8 * 0.55 = 0.99.
constexpr Chevron kChevrons[3] = {{1, 1}, {0.75, 0.8}, {0.55, 0.6}};

// Quadratic curve helpers of the pulley.
QPointF sampledControl(const QPointF &a, const QPointF &b) {
    // The control point sits 15 % of the way across, at a fixed height. When the ends are less
    // than 20 apart sideways it moves 46 further left, so the curve still bows out: from x 100 to
    // 110 it is 101.5 - 46 = 55.5, from 100 to 200 it is 115.
    const double dx = b.x() - a.x();
    const double x = a.x() + 0.15 * dx - (std::abs(dx) < 20 ? 46 : 0);
    return {x, 101};
}
QPointF quadPoint(const QPointF &a, const QPointF &c, const QPointF &b, double t) {
    return (1 - t) * (1 - t) * a + 2 * t * (1 - t) * c + t * t * b;
}
QPainterPath bentLink(const QPointF &a, const QPointF &b, double bend) {
    const QPointF d = b - a;
    // At the start of a lift both ends of the rope are on the wheel, so the real length is 0 and
    // could not be divided by below.
    const double l = std::max(length(d), 1.0);
    // The control point lies `bend` away from the middle, at right angles to the line. A quadratic
    // curve goes only half as far as its control point, so a bend of 12 moves the middle of the
    // rope by 6.
    const QPointF c((a.x() + b.x()) / 2 - bend * d.y() / l, (a.y() + b.y()) / 2 + bend * d.x() / l);
    QPainterPath path;
    path.moveTo(a);
    path.quadTo(c, b);
    return path;
}

// The file pictogram with the pulley's brown hook beside it.
void drawHookedFile(QPainter &p, const QPointF &c, double scale, const FlowMapColors &colors) {
    FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("file"), c, scale, std::nullopt, colors);
    QPainterPath hook;
    hook.addEllipse(c + QPointF(6.5 * scale, 0), 2.5 * scale, 2.5 * scale);
    p.fillPath(hook, colors.brown);
}

// What one trip adds to the server's drawing. The pulse is 0 except while the file arrives, when
// it rises to 1 and falls back. The angle, in radians, is set only while a lift hauls its file.
struct TripResult {
    double pulse = 0;
    std::optional<double> angle;
};

// Draws a collected file's trip by its age a, between the wheel's point q and the station's point
// s: rope going out until 0.45, hooking until 0.65, hauling until 1.5, file passing into the
// server until 1.7. Other ages draw nothing and give an empty result. Each phase divides by its
// own length, so moving a limit means changing the divisors on both sides of it.
TripResult drawLiftTrip(QPainter &p, const QPointF &s, double a, const MapGeometry &g,
                        const FlowMapColors &colors) {
    const QPointF q = g.wheelPoint();
    const QPen rope(colors.brown, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    TripResult result;
    if (a < 0) {
        return result;
    } else if (a < 0.45) {
        const double t = a / 0.45;
        // Eases out, fast at first and then slowing: halfway through the phase the rope is already
        // 0.75 of the way to the station.
        const double e = 1 - (1 - t) * (1 - t);
        p.strokePath(bentLink(q, q + e * (s - q), 12 * e), rope);
    } else if (a < 0.65) {
        const double t = (a - 0.45) / 0.2;
        const double grab = 1 - (1 - t) * (1 - t);
        // The slack runs from 12, where the previous phase left it, down to 0, so the rope is
        // straight when the haul begins.
        p.strokePath(bentLink(q, s, 12 * (1 - grab)), rope);
        if (grab > 0.01)
            drawHookedFile(p, s, grab, colors);
    } else if (a < 1.5) {
        const double t = std::min(std::max((a - 0.65) / 0.85, 0.0), 1.0);
        const double e = smoothstep(t);
        const QPointF file = s + e * (q - s);
        QPainterPath line;
        line.moveTo(q);
        line.lineTo(file);
        p.strokePath(line, rope);
        drawHookedFile(p, file, 1, colors);
        // The whole haul turns the wheel by 480 degrees. That is a multiple of the 120 degrees
        // between its three spokes, so the wheel ends up looking as it does at rest and does not
        // jump once the angle is gone.
        result.angle = e * 8 * M_PI / 3;
    } else if (a < 1.7) {
        // The file moves from the wheel to the middle of the map and 30 upwards while it shrinks
        // to nothing. The pulse peaks halfway, at age 1.6.
        const double t = (a - 1.5) / 0.2;
        if (1 - t > 0.01)
            FlowMapRenderer::drawNodeSymbol(
                p, QStringLiteral("file"),
                QPointF(q.x() + (g.width / 2 - q.x()) * t, MapGeometry::pulleyY - 30 * t), 1 - t,
                std::nullopt, colors);
        result.pulse = std::sin(M_PI * t);
    }
    return result;
}

// The way a sending station's file flies to the tray: the pulley's curve, or where that curve
// would cross another node, the link's route around the nodes.
QList<QPointF> flightPath(const QPointF &s, const QPointF &r, const QList<QRectF> &others, double width) {
    // Tests 25 points of the curve against the other nodes' boxes. The same points become the
    // path, so the link, the trail and the file follow exactly what was tested.
    const QPointF c = sampledControl(s, r);
    QList<QPointF> curve;
    for (int j = 0; j <= 24; ++j)
        curve << quadPoint(s, c, r, j / 24.0);
    return MapGeometry::keepsClear(curve, others) ? curve : MapGeometry::route(s, r, others, width);
}

// Draws a sent file's trip by its age: growing at the station until 0.3, flying until 1.3,
// shrinking over the tray until 1.55. The flight must hold at least one point, since its first is
// read before the age is looked at.
TripResult drawFlightTrip(QPainter &p, const QList<QPointF> &flight, double a, const MapGeometry &g,
                          const FlowMapColors &colors) {
    const QPointF s = flight.first();
    const QPointF r = g.trayPoint();
    TripResult result;
    if (a < 0) {
        return result;
    } else if (a < 0.3) {
        const double grow = 1 - (1 - a / 0.3) * (1 - a / 0.3);
        if (grow > 0.01)
            FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("file"), s, grow, std::nullopt, colors);
    } else if (a < 1.3) {
        // The flight lasts exactly 1, so the age less 0.3 is already the fraction covered. It is
        // also the share of a full turn, so the file leaves and arrives upright; at age 0.8 it is
        // halfway and upside down.
        const double f = a - 0.3;
        p.strokePath(partOf(flight, f), dashedPen(FlowMapColors::withOpacity(colors.blue, 0.3), 1.2, 2, 3));
        const QPointF at = pointAt(flight, f);
        p.save();
        p.translate(at);
        p.rotate(f * 360);
        FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("file"), QPointF(0, 0), 1, std::nullopt, colors);
        p.restore();
    } else if (a < 1.55) {
        // Multiplying by 4 divides by the phase's length of 0.25. The sine rises and falls once,
        // so the file hops 6 up and comes back, and the server pulses in step with it.
        const double t = (a - 1.3) * 4;
        const double bounce = std::sin(M_PI * t);
        if (1 - t > 0.01)
            FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("file"),
                                            QPointF(r.x(), MapGeometry::pulleyY - 6 * bounce), 1 - t,
                                            std::nullopt, colors);
        result.pulse = bounce;
    }
    return result;
}

// Marks the middle of a link when the station's status has a marker in this style. The strength r
// scales the glyph's opacity, and at 0.01 or less nothing is drawn.
void drawRestMarker(QPainter &p, const FlowScene &scene, int i, const QList<QPointF> &path,
                    const FlowMapColors &colors) {
    if (!FlowMotion::hasRestMarker(scene.stations[i].status, scene.style))
        return;
    const double r = FlowMotion::restMarkerStrength(scene, i);
    if (r <= 0.01)
        return;
    const QPointF m = pointAt(path, 0.5);
    const Direction d = directionAt(path, 0.5);
    const QColor secondary = colors.secondaryLabel;
    switch (scene.style) {
    case Style::arrows:
        drawDart(p, m, d, FlowMapColors::withOpacity(secondary, 0.7 * r));
        break;
    case Style::shortArrow:
        drawShortArrow(p, m, d, 1, FlowMapColors::withOpacity(secondary, 0.7 * r), 1.8);
        break;
    case Style::files:
        if (0.8 * r > 0.01)
            drawPage(p, m, secondary, 0.8 * r, colors);
        break;
    case Style::dots:
        drawDot(p, m, r, colors);
        break;
    case Style::arrowTrail:
        for (int j = 0; j < 3; ++j) {
            // Steps back from the middle to 0.5, 0.41 and 0.32. Each arrow takes the direction at
            // its own place, so the trail bends with the link.
            const double f = 0.5 - 0.09 * j;
            drawShortArrow(p, pointAt(path, f), directionAt(path, f), kChevrons[j].scale,
                           FlowMapColors::withOpacity(secondary, 0.7 * r * kChevrons[j].opacity),
                           std::max(1.8 * kChevrons[j].scale, 1.0));
        }
        break;
    case Style::pulley:
        break;
    }
}

// The moving glyphs of one trip of the styles other than pulley, along the link's path.
void drawGlyphs(QPainter &p, Style style, double a, const QList<QPointF> &path, const FlowMapColors &colors) {
    const QColor accent = colors.accent;
    switch (style) {
    case Style::arrows:
        if (a < kTravel) {
            // The dart and the line behind it share this eased fraction, which keeps them
            // together.
            const double t = smoothstep(a / kTravel);
            // dartFade takes the trip's age, unlike glyphFade, which takes the fraction of the
            // travel time.
            const double f = FlowMotion::dartFade(a);
            p.strokePath(partOf(path, t), QPen(FlowMapColors::withOpacity(accent, 0.3 * f), 1.5));
            drawDart(p, pointAt(path, t), directionAt(path, t), FlowMapColors::withOpacity(accent, f));
        }
        break;
    case Style::shortArrow:
        if (a < kTravel) {
            const double t = a / kTravel;
            drawShortArrow(p, pointAt(path, t), directionAt(path, t), 1,
                           FlowMapColors::withOpacity(accent, FlowMotion::glyphFade(t)), 1.8);
        }
        break;
    case Style::files:
    case Style::dots:
    case Style::arrowTrail:
        for (int j = 0; j < 3; ++j) {
            // Each glyph is the same trip started glyphSpacing after the one before, and is
            // skipped before its start and after its end. A trip therefore still draws something
            // until kTravel plus twice the spacing.
            const double aj = a - FlowMotion::glyphSpacing * j;
            if (aj < 0 || aj >= kTravel)
                continue;
            const double t = aj / kTravel;
            const double f = FlowMotion::glyphFade(t);
            const QPointF c = pointAt(path, smoothstep(t));
            if (style == Style::files) {
                if (f > 0.01)
                    drawPage(p, c, accent, f, colors);
            } else if (style == Style::dots) {
                if (f > 0.01)
                    drawDot(p, c, f, colors);
            } else {
                drawShortArrow(p, c, directionAt(path, smoothstep(t)), kChevrons[j].scale,
                               FlowMapColors::withOpacity(accent, f * kChevrons[j].opacity),
                               std::max(1.8 * kChevrons[j].scale, 1.0));
            }
        }
        break;
    case Style::pulley:
        break;
    }
}

// Measures in the font the text will be drawn in; give drawLine the same font, or the fit no
// longer holds.
QString fittedText(const QString &text, double width, const QFont &font) {
    const QFontMetricsF metrics(font);
    return LabelFitting::fitted(text, width,
                                [&metrics](const QString &t) { return metrics.horizontalAdvance(t); });
}

// stationBox calls toUpper itself to measure role lines, so a change of casing here is needed
// there too.
QString upperSmallCaps(const QString &text) {
    return text.toUpper();
}

// A line of text centred on x, with its top (or bottom) edge at y.
void drawLine(QPainter &p, const QString &text, const QFont &font, const QColor &color, double x, double y,
              bool fromTop) {
    const QFontMetricsF metrics(font);
    const double height = metrics.height();
    // stationBox adds the same 2 to its text widths, so that its box matches the one used here.
    const double width = metrics.horizontalAdvance(text) + 2;
    const QRectF box(x - width / 2, fromTop ? y : y - height, width, height);
    p.setFont(font);
    p.setPen(color);
    // TextSingleLine treats line breaks as spaces, so a name containing one cannot run into the
    // label below.
    p.drawText(box, Qt::AlignHCenter | (fromTop ? Qt::AlignTop : Qt::AlignBottom) | Qt::TextSingleLine, text);
}

void drawStation(QPainter &p, const FlowScene &scene, int i, const MapGeometry &g,
                 const FlowMapColors &colors) {
    const FlowStation &station = scene.stations[i];
    const QPointF c = g.nodeCenter(i);
    const double w = g.stationLabelWidth();

    // In pulley style a sending station swells as its file appears: up to 1.15 at age 0.15 and
    // back to 1 at 0.3, the span in which drawFlightTrip grows the file. The first trip under 0.3
    // decides and later ones are not looked at.
    double m = 1;
    if (scene.style == Style::pulley && station.way == FlowStation::Way::sends) {
        for (const double a : FlowMotion::tripAges(scene, i)) {
            if (a < 0.3) {
                m = 1 + 0.15 * std::sin(M_PI * a / 0.3);
                break;
            }
        }
    }
    if (!station.placeholder) {
        const QString kind =
            station.icon == FlowStation::Icon::folder ? QStringLiteral("folder") : QStringLiteral("station");
        const double busy = station.busy ? scene.pulse * 0.06 : 0;
        FlowMapRenderer::drawNodeSymbol(p, kind, c, m + busy, colors.symbolTint(station.status), colors);
    } else {
        // The frame and question mark replace the symbol, so a placeholder neither swells, beats
        // nor takes a status tint.
        QPainterPath frame;
        frame.addRoundedRect(QRectF(c.x() - 15, c.y() - 13, 30, 26), 6, 6);
        p.strokePath(frame, dashedPen(FlowMapColors::withOpacity(colors.secondaryLabel, 0.8), 1.2, 3, 3));
        FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("question"), c, 1, std::nullopt, colors);
    }

    // The role line ends 13 above the centre, and the lines below start at 14 and 27. stationBox
    // repeats these offsets.
    if (station.role)
        drawLine(p, upperSmallCaps(*station.role), FlowMapRenderer::smallCapsFont(), colors.secondaryLabel,
                 c.x(), c.y() - 13, false);
    const QFont caption = FlowMapRenderer::captionFont();
    drawLine(p, fittedText(station.name, w, caption), caption, colors.secondaryLabel, c.x(), c.y() + 14,
             true);

    if (station.activity) {
        const QString suffix =
            station.activityPercent
                ? QStringLiteral(" ") + QString::number(*station.activityPercent) + QStringLiteral("%")
                : QString();
        const QFontMetricsF metrics(caption);
        // The fit is worked out for the whole line, and the suffix's characters are then taken
        // off, so only the activity's text is shortened and the percentage stays whole. With n =
        // 20 and the suffix " 45%", the text is cut to 16.
        const int n =
            LabelFitting::fittingLength(*station.activity + suffix, w, [&metrics](const QString &t) {
                return metrics.horizontalAdvance(t);
            });
        const QString line =
            LabelFitting::middleTruncated(*station.activity, n - LabelFitting::characterCount(suffix)) +
            suffix;
        drawLine(p, line, caption, colors.accent, c.x(), c.y() + 27, true);
    } else if (const std::optional<QString> subtitle = station.subtitle()) {
        drawLine(p, fittedText(*subtitle, w, caption), caption, colors.tertiaryLabel, c.x(), c.y() + 27,
                 true);
    }
}

void drawServer(QPainter &p, const FlowScene &scene, const MapGeometry &g, double pulse,
                std::optional<double> wheelAngle, const FlowMapColors &colors) {
    const FlowServer &server = scene.server;
    const QPointF c = g.serverCenter();
    if (pulse > 0) {
        QPainterPath glow;
        glow.addEllipse(c, 26, 26);
        p.fillPath(glow, FlowMapColors::withOpacity(colors.green, 0.25 * pulse));
    }
    if (server.placeholder) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(g.width / 2 - 20, 72, 40, 34), 6, 6);
        p.strokePath(frame, dashedPen(FlowMapColors::withOpacity(colors.secondaryLabel, 0.8), 1.2, 3, 3));
        FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("questionBig"), c, 1, std::nullopt, colors);
    } else {
        FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("server"), c, 1 + 0.1 * pulse,
                                        colors.symbolTint(server.status), colors);
    }

    if (scene.style == Style::pulley) {
        // The wheel appears when some station is collected from and the tray when some station
        // sends, so a map may show both.
        bool collected = false;
        bool sends = false;
        for (const FlowStation &station : scene.stations) {
            collected = collected || station.way == FlowStation::Way::collected;
            sends = sends || station.way == FlowStation::Way::sends;
        }
        if (collected) {
            p.save();
            p.translate(g.wheelPoint());
            // Trips report the angle in radians, while QPainter turns in degrees. With no file
            // being hauled the wheel rests at 0.
            p.rotate(wheelAngle.value_or(0) * 180 / M_PI);
            QPainterPath rim;
            rim.addEllipse(QPointF(0, 0), 7, 7);
            p.strokePath(rim, QPen(colors.brown, 2));
            QPainterPath spokes;
            for (const double deg : {0.0, 120.0, 240.0}) {
                spokes.moveTo(0, 0);
                spokes.lineTo(7 * std::cos(deg * M_PI / 180), 7 * std::sin(deg * M_PI / 180));
            }
            p.strokePath(spokes, QPen(colors.brown, 1.5));
            p.restore();
        }
        if (sends)
            FlowMapRenderer::drawNodeSymbol(p, QStringLiteral("tray"), g.traySymbolCenter(), 1, std::nullopt,
                                            colors);
    }

    struct Line {
        QString text;
        QFont font;
        QColor color;
    };
    QList<Line> lines;
    const QFont caption = FlowMapRenderer::captionFont();
    const double w = g.serverLabelWidth();
    if (server.role)
        lines.append({upperSmallCaps(*server.role), FlowMapRenderer::smallCapsFont(), colors.secondaryLabel});
    lines.append({fittedText(server.name, w, caption), caption, colors.label});
    if (server.place)
        lines.append({fittedText(*server.place, w, caption), caption, colors.secondaryLabel});
    if (server.caption)
        lines.append({fittedText(*server.caption, w, caption), caption, colors.secondaryLabel});
    if (server.activity)
        lines.append({*server.activity, caption, colors.secondaryLabel});
    const int count = int(lines.size());
    for (int k = 0; k < std::min(count, 5); ++k) {
        // Counts from the end, so the last line stands at the bottom and the block grows upwards:
        // with a role, name and place, the place is lowest and the role two line heights above it.
        // The code above can append five lines; a sixth would push out the first.
        const Line &line = lines[count - 1 - k];
        drawLine(p, line.text, line.font, line.color, g.width / 2,
                 MapGeometry::serverLabelBottom - MapGeometry::labelLineHeight * k, false);
    }
}

} // namespace

// Sized in pixels rather than points, so the text keeps in step with the fixed offsets between
// label lines whatever the screen's resolution.
QFont FlowMapRenderer::captionFont() {
    QFont font;
    font.setPixelSize(10);
    return font;
}

QFont FlowMapRenderer::smallCapsFont() {
    QFont font;
    font.setPixelSize(9);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

// Predicts what drawStation will cover, so that links can be routed around it before anything is
// drawn. It repeats that function's offsets, fonts, margins and choice of second line, and has to
// change along with them.
QRectF FlowMapRenderer::stationBox(const FlowStation &station, const MapGeometry &geometry, int index) {
    const QPointF c = geometry.nodeCenter(index);
    const double w = geometry.stationLabelWidth();
    const QFontMetricsF caption(captionFont());
    // The symbol (or the placeholder's frame) at its largest, while it pulses.
    double half = 18;
    if (station.role)
        half = std::max(half,
                        (QFontMetricsF(smallCapsFont()).horizontalAdvance(station.role->toUpper()) + 2) / 2);
    // The smaller of the text's own width and w stands in for the fitted width, without doing the
    // fitting. A name 140 wide with w = 100 counts as 100, which gives (100 + 2) / 2 = 51.
    half = std::max(half, (std::min(caption.horizontalAdvance(station.name), w) + 2) / 2);
    double bottom = c.y() + 14 + caption.height();
    std::optional<QString> second = station.activity;
    if (second && station.activityPercent)
        *second += QStringLiteral(" ") + QString::number(*station.activityPercent) + QStringLiteral("%");
    if (!second)
        second = station.subtitle();
    if (second) {
        half = std::max(half, (std::min(caption.horizontalAdvance(*second), w) + 2) / 2);
        bottom = c.y() + 27 + caption.height();
    }
    // With a role the box reaches up over its line; without one it still starts 16 above the
    // centre, which leaves room for the placeholder's frame and its stroke.
    const double top = c.y() - 13 - (station.role ? QFontMetricsF(smallCapsFont()).height() : 3);
    return {c.x() - half, top, 2 * half, bottom - top};
}

// FlowMotion decides the tone and this maps it to a colour. The secondary case leaves the switch
// for the last return, so each path gives a value.
QColor FlowMapRenderer::linkColor(FlowStation::Status status, bool anyLive, const FlowMapColors &colors) {
    const FlowMotion::LinkTone tone = FlowMotion::linkTone(status, anyLive);
    switch (tone.color) {
    case FlowMotion::LinkTone::Color::red:
        return FlowMapColors::withOpacity(colors.red, tone.opacity);
    case FlowMotion::LinkTone::Color::orange:
        return FlowMapColors::withOpacity(colors.orange, tone.opacity);
    case FlowMotion::LinkTone::Color::secondary:
        break;
    }
    return FlowMapColors::withOpacity(colors.secondaryLabel, tone.opacity);
}

// Builds the shape around the origin at its natural size, then moves and scales the painter to
// place it. An unknown kind returns before the painter is touched.
bool FlowMapRenderer::drawNodeSymbol(QPainter &p, const QString &kind, const QPointF &center, double scale,
                                     const std::optional<QColor> &tint, const FlowMapColors &colors) {
    QPainterPath path;
    QColor color;
    if (kind == QLatin1String("station")) {
        // A desktop computer, 21 high: screen and stand.
        path.addRoundedRect(QRectF(-11.5, -10.5, 23, 15.5), 2, 2);
        path.addRect(QRectF(-2, 5, 4, 3.5));
        path.addRoundedRect(QRectF(-6, 8.5, 12, 2), 1, 1);
        color = colors.secondaryLabel;
    } else if (kind == QLatin1String("folder")) {
        // A filled folder, 19 high.
        QPainterPath tab;
        tab.moveTo(-11, -5);
        tab.lineTo(-11, -7.5);
        tab.quadTo(-11, -9, -9.5, -9);
        tab.lineTo(-4, -9);
        tab.lineTo(-1.5, -6.5);
        tab.lineTo(-1.5, -5);
        tab.closeSubpath();
        path.addPath(tab);
        path.addRoundedRect(QRectF(-11, -6, 22, 15), 2, 2);
        color = colors.secondaryLabel;
    } else if (kind == QLatin1String("server")) {
        // A rack of three units, 28 high.
        for (const double top : {-13.0, -3.5, 6.0})
            path.addRoundedRect(QRectF(-13, top, 26, 7.5), 2, 2);
        color = colors.label;
    } else if (kind == QLatin1String("file")) {
        // A page with a folded corner, 15 high.
        path.moveTo(-5.5, -7);
        path.lineTo(2, -7);
        path.lineTo(5.5, -3.5);
        path.lineTo(5.5, 7);
        path.lineTo(-5.5, 7);
        path.closeSubpath();
        color = colors.blue;
    } else if (kind == QLatin1String("tray")) {
        // An open tray, 13 high.
        path.moveTo(-8, -1);
        path.lineTo(-5.5, -6);
        path.lineTo(5.5, -6);
        path.lineTo(8, -1);
        path.lineTo(8, 5);
        path.lineTo(-8, 5);
        path.closeSubpath();
        color = colors.secondaryLabel;
    } else if (kind == QLatin1String("question") || kind == QLatin1String("questionBig")) {
        QFont font;
        font.setPixelSize(kind == QLatin1String("question") ? 14 : 19);
        font.setBold(true);
        // addText places the baseline, so the text is shifted by the centre of its tight bounds.
        // That centres the visible mark rather than its line box.
        const QRectF bounds = QFontMetricsF(font).tightBoundingRect(QStringLiteral("?"));
        path.addText(-bounds.center(), font, QStringLiteral("?"));
        color = colors.secondaryLabel;
    } else {
        return false;
    }
    // Under the default odd-even rule overlapping parts cancel out: the folder's tab and body
    // overlap between y = -6 and -5 and would show a slit there.
    path.setFillRule(Qt::WindingFill);
    p.save();
    // Moving before scaling keeps the centre where the caller asked for it; in the other order the
    // centre would be scaled too.
    p.translate(center);
    p.scale(scale, scale);
    p.fillPath(path, tint.value_or(color));
    p.restore();
    return true;
}

void FlowMapRenderer::drawMap(QPainter &painter, const FlowScene &scene, const QSizeF &size,
                              const FlowMapColors &colors) {
    // The drawing changes render hints, font and pen; the save and the restore at the end give the
    // caller its painter back as it was.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const MapGeometry g = MapGeometry::make(size.width(), size.height(), scene.stations, true);
    const bool anyLive = !scene.live.isEmpty();
    const QPointF end = g.linkEnd();

    // 1. Links and resting markers. A link goes around the other nodes rather than through them.
    QList<QRectF> boxes;
    // All boxes are needed before the first route, because each link avoids the nodes of the other
    // stations.
    for (int i = 0; i < g.count; ++i)
        boxes << FlowMapRenderer::stationBox(scene.stations[i], g, i);
    QList<QList<QPointF>> paths;
    for (int i = 0; i < g.count; ++i) {
        QList<QRectF> others = boxes;
        // A link starts at its own node, so that node's box must not count as an obstacle.
        others.removeAt(i);
        if (scene.style == Style::pulley && scene.stations[i].way == FlowStation::Way::sends)
            paths << flightPath(g.linkStart(i), g.trayPoint(), others, g.width);
        else
            paths << MapGeometry::route(g.linkStart(i), end, others, g.width);
    }
    for (int i = 0; i < g.count; ++i) {
        const FlowStation &station = scene.stations[i];
        const QPointF s = g.linkStart(i);
        const QPen pen = dashedPen(linkColor(station.status, anyLive, colors), 1, 3, 4);
        if (scene.style != Style::pulley) {
            QPainterPath link;
            link.addPolygon(QPolygonF(paths[i]));
            painter.strokePath(link, pen);
        } else if (station.way == FlowStation::Way::collected) {
            // A straight line, like the rope drawLiftTrip draws while hauling, so the taut rope
            // runs along it.
            QPainterPath link;
            link.moveTo(g.wheelPoint());
            link.lineTo(s);
            painter.strokePath(link, pen);
        } else {
            QPainterPath link;
            link.addPolygon(QPolygonF(paths[i]));
            painter.strokePath(link, pen);
        }
        // Markers belong to this pass so that moving glyphs are drawn over them.
        drawRestMarker(painter, scene, i, paths[i], colors);
    }

    // 2. Moving glyphs, the arrival pulse and the wheel's angle.
    double pulse = 0;
    std::optional<double> wheelAngle;
    for (int i = 0; i < g.count; ++i) {
        const QPointF s = g.linkStart(i);
        const bool sends = scene.stations[i].way == FlowStation::Way::sends;
        for (const double a : FlowMotion::tripAges(scene, i)) {
            if (scene.style == Style::pulley) {
                const TripResult trip = sends ? drawFlightTrip(painter, paths[i], a, g, colors)
                                              : drawLiftTrip(painter, s, a, g, colors);
                pulse = std::max(pulse, trip.pulse);
                // When several files are hauled at once, the first in station order turns the
                // wheel.
                if (trip.angle && !wheelAngle)
                    wheelAngle = trip.angle;
            } else {
                drawGlyphs(painter, scene.style, a, paths[i], colors);
                // The strongest arrival counts rather than the sum, so files arriving together do
                // not brighten the server more than one would.
                pulse = std::max(pulse, FlowMotion::arrivalContribution(a));
            }
        }
    }

    // 3. Stations; 4. the Backup Station.
    for (int i = 0; i < g.count; ++i)
        drawStation(painter, scene, i, g, colors);
    // The pulse and the angle are complete only after the trips are drawn. Coming last also puts
    // the wheel and tray over the ends of the links and ropes.
    drawServer(painter, scene, g, pulse, wheelAngle, colors);
    painter.restore();
}
