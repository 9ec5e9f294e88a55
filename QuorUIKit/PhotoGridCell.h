#pragma once

#include "QuorUIKit/PhotoFrame.h"

#include <QImage>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

// The three looks of a photo tile.
enum class PhotoGridCellStyle { plain, matted, polaroid };

// How a picture meets a plain tile.
enum class PhotoContentMode { fit, fill };

// The mat and card of the framed looks; the plain look has none.
namespace FrameStyleModifier {
// The card of `style` with this mat width: white, a black border of width 0, a shadow of radius 4
// offset 2 down, a 3-point ring in the accent colour when selected. Polaroid cards have square
// corners and a bottom margin of 3.5 × `margin`. Nothing for the plain look.
std::optional<PhotoFrameStyle> frameStyle(PhotoGridCellStyle style, double margin, double cornerRadius,
                                          bool selected);
} // namespace FrameStyleModifier

// One photo tile: its inputs, where everything lies, and how it is painted.
struct PhotoGridCell {
    std::optional<QImage> thumbnail;
    double cornerRadius = 8;
    // Width over height of the tile; absent (or unusable) means square.
    std::optional<double> aspectRatio;
    PhotoContentMode contentMode = PhotoContentMode::fit;
    double imagePadding = 2;
    PhotoGridCellStyle style = PhotoGridCellStyle::plain;
    bool selected = false;
    // Drawn over the tile, centred on it (clipped by the tile's corners in the plain look).
    std::function<void(QPainter &, const QRectF &tile)> overlay;

    struct Layout {
        QRectF tile;
        // The rectangle the picture is drawn into (it may overflow the tile when filling).
        std::optional<QRectF> picture;
        // Where the "photo" symbol sits while there is no thumbnail.
        std::optional<QRectF> placeholder;
        // Framed looks: the card.
        std::optional<PhotoFrameStyle> frame;
        std::optional<QRectF> card;
        // Plain look: the selection ring and its corner radius.
        std::optional<QRectF> ring;
        double ringRadius = 0;
        // Plain look: the rounded shape everything is clipped to.
        bool clipsToTile = false;
    };
    // Everything's place inside `cell` (the space the grid or owner offers).
    Layout layout(const QRectF &cell) const;
    void paint(QPainter &painter, const QRectF &cell) const;

    // The tile's ratio, 1 when absent, not finite or not positive.
    double effectiveAspectRatio() const;
    // The mat width of the framed looks: never below 4 points.
    double matWidth() const;
};

// A tile placed on its own.
class PhotoGridCellView : public QWidget {
    Q_OBJECT
public:
    explicit PhotoGridCellView(QWidget *parent = nullptr);
    const PhotoGridCell &cell() const { return cell_; }
    void setCell(const PhotoGridCell &cell);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PhotoGridCell cell_;
};
