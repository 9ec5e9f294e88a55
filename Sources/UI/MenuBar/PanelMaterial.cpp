/*
 * Paints a rounded, bordered backdrop over its whole widget and lets the mouse through to what
 * lies behind. The fill turns slightly see-through only when the windowing supports it and the
 * window itself was made translucent.
 */
#include "UI/MenuBar/PanelMaterial.h"

#include "Platform/PlatformWindowing.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/MenuBarEnvironment.h"

#include <QPainter>
#include <QPainterPath>

PanelMaterial::PanelMaterial(double cornerRadius, QWidget *parent)
    : QWidget(parent), cornerRadius_(cornerRadius) {
    setObjectName(QStringLiteral("PanelMaterial"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PanelMaterial::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &windowing = MenuBarEnvironment::shared().windowing;
    const bool translucent =
        windowing && windowing->canMakeTranslucent() && window()->testAttribute(Qt::WA_TranslucentBackground);
    QColor fill = palette().color(QPalette::Window);
    if (translucent)
        fill.setAlphaF(0.94);
    QPainterPath shape;
    // Half a pixel inwards centres the 1 wide pen on the pixels, so the straight borders stay
    // crisp and inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(Tints::separator(palette()), 1));
    painter.drawPath(shape);
}
