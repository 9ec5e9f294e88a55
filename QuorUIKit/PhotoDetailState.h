#pragma once

#include "QuorCore/UnifiedPhotoInfo.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The zoom, pan, paging and drawer rules of the photo detail view, without a display.
struct PhotoDetailState {
    static constexpr double drawerExpandedHeight = 150;
    static constexpr double drawerCollapsedHeight = 28;
    static constexpr double zoomedScale = 3;
    static constexpr double swipeMinimumDistance = 50;
    static constexpr double dragMinimumDistance = 10;
    static constexpr double drawerDragThreshold = 40;
    static constexpr double stageInset = 32;

    enum class Page { none, previous, next };

    double scale = 1;
    double lastScale = 1;
    QPointF offset;
    QPointF lastOffset;
    bool goingForward = true;
    bool drawerExpanded = true;

    bool isZoomed() const { return scale > 1; }
    double drawerHeight() const;

    void resetZoom();
    // Zoomed: back to 1; otherwise to 3 (the pan stays).
    void toggleZoom();
    // A pinch (or Ctrl+wheel) in progress: the factor since it began. Non-finite or non-positive
    // factors are ignored.
    void pinchChanged(double magnification);
    // Ends a pinch; below 1 snaps back to 1 (true: animate that).
    bool pinchEnded();
    // A drag of at least 10 points moves the photo only while zoomed.
    void panChanged(QPointF translation);
    void panEnded();
    // A finished drag on the stage: pages when unzoomed, at least 50 points long and mostly
    // horizontal, in a direction that is allowed; sets the direction for the transition.
    Page swipeEnded(QPointF translation, bool canGoPrevious, bool canGoNext);
    // The drawer opens on a drag of more than 40 points up, closes on more than 40 down.
    void drawerDragEnded(double translationY);
    void toggleDrawer() { drawerExpanded = !drawerExpanded; }
    // Paging through the buttons or keys sets the direction first.
    void willGoPrevious() { goingForward = false; }
    void willGoNext() { goingForward = true; }

    // The area left for the photo on a stage of this size.
    static QSizeF availableSize(QSizeF stage);
    // The photo fitted into the available area, by its pixel dimensions when they are usable.
    static QSizeF fittedImageSize(QSizeF available,
                                  const std::optional<UnifiedPhotoInfo::Dimensions> &dimensions);
    // Where the RAW badge's frame starts (the badge then has 8 points of padding inside it).
    static QPointF rawBadgeOrigin(QSizeF stage,
                                  const std::optional<UnifiedPhotoInfo::Dimensions> &dimensions);
    // The preview's frame on a stage: the available area times the zoom, centred plus the pan.
    QRectF previewRect(QSizeF stage) const;
};
