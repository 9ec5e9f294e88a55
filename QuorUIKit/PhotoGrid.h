#pragma once

#include "QuorUIKit/PhotoGridCell.h"
#include "QuorUIKit/PhotoGridLayout.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class PhotoGridContent;

// The owner's items as a lazily painted grid of tiles with optional captions. The grid knows nothing
// of files: the owner answers every question through the closures (read again at each paint) and
// keeps the selection. Items are named by their identities.
class PhotoGrid : public QWidget {
    Q_OBJECT
public:
    using Item = QString;
    struct Options {
        QList<Item> items;
        // The thumbnail to show now; answered from what the owner already holds.
        std::function<std::optional<QImage>(const Item &)> thumbnailFor;
        // Asked each time an item's tile comes into view (again after being scrolled away and back).
        std::function<void(const Item &)> requestThumbnail;
        double minimumCellSize = 110;
        // Present: measured columns no wider than this; absent: adaptive columns.
        std::optional<double> maximumCellSize;
        bool fixedCellSize = false;
        double cellSpacing = 8;
        double cornerRadius = 8;
        std::optional<double> aspectRatio;
        PhotoContentMode cellContentMode = PhotoContentMode::fit;
        double imagePadding = 2;
        PhotoGridCellStyle cellStyle = PhotoGridCellStyle::plain;
        std::function<bool(const Item &)> isSelected;
        std::function<void(const Item &)> onTap;
        std::function<void(const Item &)> onDoubleTap;
        qint64 scrollToTopTrigger = 0;
        std::function<std::optional<QString>(const Item &)> caption;
        bool includesScrollView = true;
        // Replaces each finished tile: gets the tile's rectangle and a way to draw the tile itself.
        std::function<void(QPainter &, const QRectF &, const Item &, const std::function<void()> &drawTile)>
            decorateCell;
        // Drawn over each tile.
        std::function<void(QPainter &, const QRectF &, const Item &)> cellOverlay;
    };

    explicit PhotoGrid(Options options, QWidget *parent = nullptr);

    const Options &options() const { return options_; }
    // New inputs; a changed scroll trigger scrolls back to the first item.
    void setOptions(Options options);
    void setItems(const QList<Item> &items);
    void setScrollToTopTrigger(qint64 trigger);
    // Repaints with the owner's current answers (after a thumbnail has arrived, for example).
    void refresh();

    // The grid's current arrangement (for the owner and tests).
    PhotoGridLayout::Grid grid() const;
    // Where an item's tile lies in this widget's coordinates, when it is laid out.
    std::optional<QRectF> tileRect(qint64 index) const;
    QScrollArea *scrollArea() const { return scrollArea_; }

    // The default padding around the grid inside its scroll view.
    static constexpr int padding = 12;

private:
    friend class PhotoGridContent;
    void rebuild();

    Options options_;
    QScrollArea *scrollArea_ = nullptr;
    PhotoGridContent *content_ = nullptr;
};

// Single and double clicks on any widget: with only `onTap` a click reports at once; with
// `onDoubleTap` a double click reports only that, and a single click reports `onTap` once the
// platform's double-click interval has ruled out a second click. With neither, nothing is attached.
class TapGesturesModifier : public QObject {
    Q_OBJECT
public:
    static TapGesturesModifier *apply(QWidget *view, std::function<void()> onTap,
                                      std::function<void()> onDoubleTap);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TapGesturesModifier(QWidget *view, std::function<void()> onTap, std::function<void()> onDoubleTap);
    static void runCopy(const std::function<void()> &callback);
    std::function<void()> onTap_;
    std::function<void()> onDoubleTap_;
    QTimer single_;
    bool endsDoubleClick_ = false;
};

// Ends text editing in a window when the user clicks into empty space: the layer takes the clicks
// that reach it and hands keyboard focus back to no widget.
class FocusResignLayer : public QWidget {
    Q_OBJECT
public:
    explicit FocusResignLayer(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// Makes clicks that reach `view` itself (not taken by its controls) end text editing in its window.
void resignsFocusOnBackgroundClick(QWidget *view);
// Ends text editing in the active window; without one, nothing.
void resignKeyWindowFirstResponder();
