#pragma once

#include "App/FlowMap/FlowScene.h"
#include "App/FlowMap/MapGeometry.h"
#include "UI/FlowMap/FlowMapColors.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

// Draws one frame of the transfer flow map from its scene: the links with their resting markers and
// moving glyphs, the pulley's wheel and tray, the station nodes with their labels, and the Backup
// Station with its arrival glow. Keeps nothing between frames; all motion comes from the scene's
// clocks and pulse. Station-supplied names are drawn as plain text.
namespace FlowMapRenderer {

void drawMap(QPainter &painter, const FlowScene &scene, const QSizeF &size, const FlowMapColors &colors);

// A node pictogram by kind ("station", "folder", "server", "file", "tray", "question",
// "questionBig") centred on the point and scaled about it, in the tint or the kind's own colour.
// False for an unknown kind, which draws nothing.
bool drawNodeSymbol(QPainter &painter, const QString &kind, const QPointF &center, double scale,
                    const std::optional<QColor> &tint, const FlowMapColors &colors);
// The rectangle a station's node covers as drawn: its symbol, its role line above and its name and
// activity or subtitle lines below, each as wide as its fitted text.
QRectF stationBox(const FlowStation &station, const MapGeometry &geometry, int index);
// The colour of a station's link.
QColor linkColor(FlowStation::Status status, bool anyLive, const FlowMapColors &colors);

// The smallest caption style, and the small bold upper-case style of role lines.
QFont captionFont();
QFont smallCapsFont();

} // namespace FlowMapRenderer
