#pragma once

#include "UI/FlowMap/FlowMapColors.h"

#include <QImage>
#include <QWidget>

class TransferFlowMap;
struct FlowScene;

// The map's drawing surface: paints the frame of the map's current clock time and nothing else. It
// takes no clicks (they go to the click areas beneath the bubble) and keeps no state.
class FlowSceneView : public QWidget {
    Q_OBJECT
public:
    explicit FlowSceneView(TransferFlowMap &map, QWidget *parent = nullptr);

    // One frame drawn on a transparent image of the given size.
    static QImage render(const FlowScene &scene, const QSize &size, const FlowMapColors &colors);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TransferFlowMap &map_;
};
