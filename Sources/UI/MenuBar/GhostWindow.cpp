/*
 * Draws a stored pixmap scaled to the window's current size, so resizing the window stretches the
 * picture with it. The layer choice is only kept here for others to read through isAboveMenus.
 */
#include "UI/MenuBar/GhostWindow.h"

#include <QPainter>
#include <QPainterPath>

GhostWindow::GhostWindow(const QPixmap &image, double cornerRadius, bool aboveMenus)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      image_(image), cornerRadius_(cornerRadius), aboveMenus_(aboveMenus) {
    setObjectName(QStringLiteral("ghost"));
    setWindowTitle(QStringLiteral("kestrune-ghost"));
    // The corners outside the clip are left unpainted, so without this they would not show what
    // lies behind.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GhostWindow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    // The clip is set before drawing because it affects only what is painted afterwards.
    painter.setClipPath(clip);
    painter.drawPixmap(rect(), image_);
}
