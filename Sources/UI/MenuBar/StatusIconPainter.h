#pragma once

#include "App/StatusIconState.h"
#include "Monitor/FolderMonitor.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// The pictures of the tray icon and of the folder marks beside folder names, drawn with QPainter in
// points (the canvas is scaled for the screen). Symbols are drawn by name: "archivebox",
// "arrow.triangle.2.circlepath" and "tray.and.arrow.up".
namespace StatusIconPainter {

enum class StatusMark { check, cross, dots, dash };

// The system colours the badges and marks use.
QColor systemRed();
QColor systemGray();
QColor systemGreen();
QColor systemYellow();

// One symbol filling the rectangle, in the colour.
void drawSymbol(QPainter &painter, const QString &symbol, const QRectF &rect, const QColor &colour);
// The size of a symbol at the 14-point configuration.
QSizeF symbolSize(const QString &symbol);

// The whole 21 × 18 point icon for a state that is not plain: the symbol flush right and centred
// vertically (turned by the spin angle, clockwise), and the badge pill at the lower left.
void drawStatusItemIcon(QPainter &painter, const StatusIconState &state, const QColor &labelColour);
// The icon as an image at the scale (device pixels per point).
QImage statusItemImage(const StatusIconState &state, const QColor &labelColour, qreal scale = 2);
// The plain symbol alone, as a mask-style icon in the label colour.
QImage plainImage(const QString &symbol, const QColor &labelColour, qreal scale = 2);
// The colour of the outline that keeps a shape in the label colour visible on any panel.
QColor haloColour(const QColor &labelColour);
// The image with that outline, about a point wide, around every shape in it.
QImage withHalo(const QImage &image, const QColor &labelColour);
// The badge pill's rectangle for a text width, in the canvas's top-left coordinates.
QRectF pillRect(qreal textWidth);

// The mark and colour of a folder's status (no status yet counts as being checked).
StatusMark markFor(const std::optional<FolderMonitor::Status> &status);
QColor colourFor(const std::optional<FolderMonitor::Status> &status);
// A 16 × 16 point mark.
void drawStatusMark(QPainter &painter, StatusMark mark, const QColor &colour);
QImage statusDotImage(const std::optional<FolderMonitor::Status> &status, qreal scale = 2);

} // namespace StatusIconPainter
