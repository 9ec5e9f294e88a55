/*
 * Runs the same map drawing for two targets: paintEvent shows the map's scene at its own clock
 * time in the widget's palette, while render draws a given scene and colours into an image.
 */
#include "UI/FlowMap/FlowSceneView.h"

#include "App/FlowMap/FlowScene.h"
#include "App/FlowMap/TransferFlowMap.h"
#include "UI/FlowMap/FlowMapRenderer.h"

#include <QPainter>

FlowSceneView::FlowSceneView(TransferFlowMap &map, QWidget *parent) : QWidget(parent), map_(map) {
    setObjectName(QStringLiteral("FlowScene"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QImage FlowSceneView::render(const FlowScene &scene, const QSize &size, const FlowMapColors &colors) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    FlowMapRenderer::drawMap(painter, scene, QSizeF(size), colors);
    return image;
}

void FlowSceneView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    FlowMapRenderer::drawMap(painter, map_.scene(map_.now()), QSizeF(size()),
                             FlowMapColors::fromPalette(palette()));
}
