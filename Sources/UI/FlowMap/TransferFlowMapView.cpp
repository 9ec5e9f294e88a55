/*
 * Shows a TransferFlowMap as widgets and turns input on them into calls on it. Control runs in a
 * circle: a click, Esc or a menu choice calls the map, its signals come back to the
 * inputsDidChange, syncBubble and syncFrameTimer slots, and these rebuild the click areas, the
 * bubble and the frame timer from the map's current state. The view itself keeps little more than
 * the widgets and the id of the bubble on show. Bubble positions are worked out in the map area's
 * coordinates and then shifted into the view's, because the bubble is a child of the view.
 */
#include "UI/FlowMap/TransferFlowMapView.h"

#include "App/FlowMap/MapGeometry.h"
#include "App/FlowMap/PlaceBelow.h"
#include "UI/FlowMap/EscapeKeyCatcher.h"
#include "UI/FlowMap/FlowMapColors.h"
#include "UI/FlowMap/FlowSceneView.h"
#include "UI/FlowMap/FlowSymbols.h"
#include "UI/FlowMap/InfoBubble.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int kFadeMs = 150;

// The scene's area: the drawing, the node click areas over it, and a click on the empty map.
class MapArea : public QWidget {
public:
    explicit MapArea(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("mapArea")); }
    // Plain callbacks stand in for signals, as the class has no Q_OBJECT; an unset one is skipped.
    std::function<void()> onResize;
    std::function<void()> onEmptyClick;

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (onResize)
            onResize();
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && onEmptyClick)
            onEmptyClick();
        QWidget::mousePressEvent(event);
    }
};

// An invisible click area over one node, a button for accessibility.
class NodeHitArea : public QAbstractButton {
public:
    explicit NodeHitArea(QWidget *parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so this empty body is needed to create the
    // button and also keeps it invisible.
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

TransferFlowMapView::TransferFlowMapView(TransferFlowMap::Callbacks callbacks,
                                         TransferFlowMap::Services services, QWidget *parent)
    : QWidget(parent), map_(std::make_unique<TransferFlowMap>(std::move(callbacks), std::move(services))),
      escape_(std::make_unique<EscapeKeyCatcher>()) {
    setObjectName(QStringLiteral("TransferFlowMap"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *area = new MapArea(this);
    mapArea_ = area;
    scene_ = new FlowSceneView(*map_, area);
    // Set only after mapArea_ and scene_ are assigned, since the callback uses both. Click areas
    // and bubble depend on the area's size, so both follow each resize.
    area->onResize = [this] {
        scene_->setGeometry(mapArea_->rect());
        layoutHitAreas();
        placeBubble();
    };
    area->onEmptyClick = [this] {
        if (map_->bubble())
            map_->closeBubble();
    };
    layout->addWidget(area);

    overflow_ = new QLabel(this);
    overflow_->setObjectName(QStringLiteral("overflow"));
    overflow_->setTextFormat(Qt::PlainText);
    overflow_->setAlignment(Qt::AlignHCenter);
    QFont small;
    small.setPixelSize(10);
    overflow_->setFont(small);
    overflow_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(overflow_);

    frameTimer_.setInterval(frameIntervalMs);
    // Qt's default coarse timer may be off by about 5 percent, which could make the motion uneven.
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, scene_, qOverload<>(&QWidget::update));

    escape_->setOnEscape([this] { map_->closeBubble(); });

    connect(map_.get(), &TransferFlowMap::inputsChanged, this, &TransferFlowMapView::inputsDidChange);
    connect(map_.get(), &TransferFlowMap::styleChanged, this, [this] {
        mapArea_->setToolTip(map_->explanation());
        scene_->update();
    });
    connect(map_.get(), &TransferFlowMap::liveChanged, scene_, qOverload<>(&QWidget::update));
    connect(map_.get(), &TransferFlowMap::reduceMotionChanged, scene_, qOverload<>(&QWidget::update));
    connect(map_.get(), &TransferFlowMap::animatingChanged, this, &TransferFlowMapView::syncFrameTimer);
    connect(map_.get(), &TransferFlowMap::bubbleChanged, this, &TransferFlowMapView::syncBubble);
    connect(map_.get(), &TransferFlowMap::offeredChanged, this, &TransferFlowMapView::syncBubble);
    // Fills the widgets from the map's initial state, for which no signal arrives. It has to come
    // after the area, scene and label are created.
    inputsDidChange();
}

TransferFlowMapView::~TransferFlowMapView() {
    // The catcher must not call into a map that is being taken down.
    escape_->stop();
}

void TransferFlowMapView::setInputs(const FlowServer &server, const QList<FlowStation> &stations) {
    map_->setInputs(server, stations);
}

// The pointers are guarded, so a click area that has already been destroyed is left out.
QList<QAbstractButton *> TransferFlowMapView::hitAreas() const {
    QList<QAbstractButton *> out;
    for (const QPointer<QAbstractButton> &hit : hits_) {
        if (hit)
            out.append(hit);
    }
    return out;
}

void TransferFlowMapView::inputsDidChange() {
    // Comes first because layoutHitAreas and placeBubble read the area's size. Rounding up keeps a
    // fractional height whole: 120.2 becomes 121.
    mapArea_->setFixedHeight(int(std::ceil(map_->sceneHeight())));
    mapArea_->setToolTip(map_->explanation());
    overflow_->setText(TransferFlowMap::overflowText(map_->moreCount()));
    overflow_->setVisible(map_->moreCount() >= 1);
    layoutHitAreas();
    syncBubble();
    scene_->update();
}

// Rebuilds the click areas from scratch. The old ones are hidden at once but deleted later, so a
// button still handling its own click stays valid until the event loop runs again.
void TransferFlowMapView::layoutHitAreas() {
    for (const QPointer<QAbstractButton> &hit : std::as_const(hits_)) {
        if (hit) {
            hit->hide();
            hit->deleteLater();
        }
    }
    hits_.clear();

    const double width = mapArea_->width();
    const QList<FlowStation> &stations = map_->stations();
    const MapGeometry geometry = MapGeometry::make(width, mapArea_->height(), stations, false);
    // The index must count stations without a detail too, because the geometry is made from the
    // whole list; skipping one gives it no click area but does not shift the others.
    for (int i = 0; i < stations.size(); ++i) {
        const FlowStation &station = stations[i];
        if (station.detail.isEmpty())
            continue;
        auto *hit = new NodeHitArea(mapArea_);
        hit->setObjectName(QStringLiteral("hit:") + station.id);
        const QRectF area = geometry.stationHitArea(i);
        hit->setGeometry(area.toRect());
        hit->setToolTip(InfoBubble::plainToolTip(station.detail));
        hit->setAccessibleName(FlowStation::accessibilityLabel(station.name, station.status));
        hit->setAccessibleDescription(station.detail);
        const QString id = station.id;
        const QPointF center = area.center();
        // Captures the id rather than the index or a copy, and looks the station up when clicked,
        // so the bubble gets the station's present data. If the id is no longer in the list, the
        // click does nothing. The stored centre stays right because a resize or new inputs rebuild
        // the areas.
        connect(hit, &QAbstractButton::clicked, this, [this, id, center] {
            for (const FlowStation &s : map_->stations()) {
                if (s.id == id) {
                    map_->showStationBubble(s, center);
                    return;
                }
            }
        });
        hit->show();
        hits_.append(hit);
    }
    const FlowServer &server = map_->server();
    if (!server.detail.isEmpty()) {
        auto *hit = new NodeHitArea(mapArea_);
        hit->setObjectName(QStringLiteral("hit:server"));
        hit->setGeometry(geometry.serverHitArea().toRect());
        hit->setToolTip(InfoBubble::plainToolTip(server.detail));
        hit->setAccessibleName(FlowStation::accessibilityLabel(server.name, server.status));
        hit->setAccessibleDescription(server.detail);
        connect(hit, &QAbstractButton::clicked, this, [this] { map_->showServerBubble(mapArea_->width()); });
        hit->show();
        hits_.append(hit);
    }
    if (bubble_)
        bubble_->raise();
}

// Brings the bubble widget in line with the map. No bubble fades the widget out, a new id replaces
// it, and the same id keeps the widget and changes only its content, so a running action or a
// failure text appears without another fade.
void TransferFlowMapView::syncBubble() {
    const std::optional<TransferFlowMap::Bubble> &bubble = map_->bubble();
    if (!bubble) {
        escape_->setActive(false);
        if (bubble_)
            fadeOut(bubble_);
        // The fading widget deletes itself; letting go of it here keeps placeBubble and later
        // updates away from it.
        bubble_ = nullptr;
        bubbleID_.clear();
        return;
    }
    if (!bubble_ || bubbleID_ != bubble->id) {
        if (bubble_)
            fadeOut(bubble_);
        auto *created = new InfoBubble(this);
        bubble_ = created;
        bubbleID_ = bubble->id;
        connect(created, &InfoBubble::surfaceClicked, this, [this] { map_->closeBubble(); });
        connect(created, &InfoBubble::hovered, this,
                [this](bool inside) { map_->setHoveringBubble(inside); });
        created->setPerform([this](const FlowAction &action) { map_->performBubbleAction(action); });
        auto *effect = new QGraphicsOpacityEffect(created);
        // Set before the widget is shown, so the bubble does not flash at full opacity before its
        // fade.
        effect->setOpacity(0);
        created->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", created);
        fade->setDuration(kFadeMs);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    InfoBubble::Content content;
    content.text = bubble->text;
    content.status = bubble->status;
    content.action = map_->bubbleAction();
    content.working = bubble->working;
    content.message = bubble->message;
    content.note = bubble->note;
    content.offered = map_->bubbleOffered();
    // The content must be in place before placeBubble, which measures the new rows.
    bubble_->setContent(content, FlowMapColors::fromPalette(palette()));
    placeBubble();
    bubble_->show();
    bubble_->raise();
    escape_->setActive(true);
}

void TransferFlowMapView::placeBubble() {
    const std::optional<TransferFlowMap::Bubble> &bubble = map_->bubble();
    if (!bubble_ || !bubble)
        return;
    const QSize mapSize = mapArea_->size();
    const int limit = std::min(InfoBubble::maxWidth, mapSize.width());
    const QSize size = bubble_->bubbleSize(limit);
    const QPointF origin = PlaceBelow{bubble->anchor, bubble->top, QSizeF(mapSize)}.origin(QSizeF(size));
    // Moves from map area to view coordinates, then back by the shadow margin so that the drawn
    // body lands on the origin. With the area at 0,0, an origin of 20,40 puts the widget at 12,32,
    // and a drawn size of 132 by 60 makes it 148 by 76.
    const QPoint topLeft =
        mapArea_->pos() + origin.toPoint() - QPoint(InfoBubble::shadowMargin, InfoBubble::shadowMargin);
    bubble_->setGeometry(
        QRect(topLeft, size + QSize(2 * InfoBubble::shadowMargin, 2 * InfoBubble::shadowMargin)));
}

void TransferFlowMapView::fadeOut(InfoBubble *bubble) {
    // A bubble on its way out must not take clicks or hover, which would act on the map's current
    // bubble instead.
    bubble->setEnabled(false);
    bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(bubble->graphicsEffect());
    // Nobody would see a fade in a hidden view, so the bubble is removed directly.
    if (!effect || !isVisible()) {
        bubble->hide();
        bubble->deleteLater();
        return;
    }
    auto *fade = new QPropertyAnimation(effect, "opacity", bubble);
    fade->setDuration(kFadeMs);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // With no start value the animation begins at the present opacity, so a bubble closed at 0.4
    // during its fade-in goes from 0.4 to 0 without a jump.
    fade->setEndValue(0.0);
    connect(fade, &QAbstractAnimation::finished, bubble, [bubble] {
        bubble->hide();
        bubble->deleteLater();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TransferFlowMapView::syncFrameTimer() {
    if (map_->isAnimating() && isVisible()) {
        // Starting a running timer again would restart its interval and delay the next frame.
        if (!frameTimer_.isActive())
            frameTimer_.start();
    } else {
        frameTimer_.stop();
        // The last frame stays on screen and matches the inputs.
        scene_->update();
    }
}

// The check marks show the style at the time of building, so a fresh menu is made for each
// request. Actions and group belong to the menu and are deleted with it.
QMenu *TransferFlowMapView::makeContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->addSection(QStringLiteral("Animation"));
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const TransferFlowMap::Style style : TransferFlowMap::allStyles()) {
        QAction *action = menu->addAction(TransferFlowMap::title(style));
        FlowSymbols::apply(action, TransferFlowMap::systemImage(style));
        action->setCheckable(true);
        action->setChecked(style == map_->style());
        action->setData(TransferFlowMap::rawValue(style));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, style] { map_->setStyle(style); });
    }
    return menu;
}

void TransferFlowMapView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    map_->appear();
    // Visibility is half of the timer's condition and can change without animatingChanged, so show
    // and hide both check it themselves.
    syncFrameTimer();
}

void TransferFlowMapView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    map_->disappear();
    syncFrameTimer();
}

void TransferFlowMapView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = makeContextMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}
