#pragma once

#include "App/FlowMap/TransferFlowMap.h"
#include "UI/FlowMap/InfoBubble.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>

class EscapeKeyCatcher;
class FlowSceneView;
class QAbstractButton;
class QLabel;
class QMenu;

// The transfer flow map on screen: the animated scene, a click area over every node with a detail
// (its hover text and accessible name), the information bubble, the line counting stations not
// drawn, the Animation context menu and Esc to close the bubble. Frames are drawn only while
// something moves; an idle map costs nothing. The state and rules live in its TransferFlowMap.
class TransferFlowMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = 16;

    TransferFlowMapView(TransferFlowMap::Callbacks callbacks, TransferFlowMap::Services services,
                        QWidget *parent = nullptr);
    ~TransferFlowMapView() override;

    TransferFlowMap &map() const { return *map_; }
    // Keeps the first eight stations; the rest are counted under the map.
    void setInputs(const FlowServer &server, const QList<FlowStation> &stations);

    // The parts, for hosts and tests.
    QWidget *mapArea() const { return mapArea_; }
    FlowSceneView *sceneView() const { return scene_; }
    QLabel *overflowLabel() const { return overflow_; }
    InfoBubble *bubbleWidget() const { return bubble_; }
    const QTimer &frameTimer() const { return frameTimer_; }
    QList<QAbstractButton *> hitAreas() const;
    const EscapeKeyCatcher &escapeCatcher() const { return *escape_; }
    // The Animation menu of a secondary click.
    QMenu *makeContextMenu(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void inputsDidChange();
    void layoutHitAreas();
    void syncBubble();
    void placeBubble();
    void syncFrameTimer();
    void fadeOut(InfoBubble *bubble);

    std::unique_ptr<TransferFlowMap> map_;
    QWidget *mapArea_ = nullptr;
    FlowSceneView *scene_ = nullptr;
    QLabel *overflow_ = nullptr;
    QList<QPointer<QAbstractButton>> hits_;
    QPointer<InfoBubble> bubble_;
    QString bubbleID_;
    QTimer frameTimer_;
    std::unique_ptr<EscapeKeyCatcher> escape_;
};
