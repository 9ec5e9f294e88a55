#include "UI/MenuBar/MenuBarPanelWindow.h"

#include "App/MenuBar/PanelPlacement.h"
#include "Platform/PlatformWindowing.h"
#include "UI/Common/ScreenFit.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/MenuBarPanel.h"
#include "UI/MenuBar/PanelMaterial.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/StatusPopOut.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A tray click that arrives right after the same click closed the panel as an outside click
// must not open it again.
constexpr int outsideClickMs = 300;

} // namespace

MenuBarPanelWindow::MenuBarPanelWindow(ContentBuilder content)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("menuBarPanel"));
    // A small window is often looked at while another one has the focus (it is shown without
    // taking it): its icon buttons still explain themselves on hover.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    followCompositor();
    material_ = new PanelMaterial(cornerRadius, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    content_ = content ? content(this) : nullptr;
    if (!content_)
        content_ = new QWidget(this);
    layout->addWidget(content_);
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible() && windowOpacity() > 0)
            closeOutside();
    });
}

void MenuBarPanelWindow::closeOutside() {
    hide();
    hiddenByOutsideClick_.start();
}

bool MenuBarPanelWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonPress && isVisible() && windowOpacity() > 0 &&
        watched->isWidgetType()) {
        // Windows that belong to the panel (its popovers, sheets and menus) are inside it.
        bool inside = false;
        for (QWidget *widget = static_cast<QWidget *>(watched); widget && !inside;
             widget = widget->parentWidget())
            inside = widget == this;
        QWidget *window = static_cast<QWidget *>(watched)->window();
        if (!inside && window->objectName() != QLatin1String("ghost") && !window->inherits("QMenu"))
            closeOutside();
    }
    return QWidget::eventFilter(watched, event);
}

bool MenuBarPanelWindow::event(QEvent *event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
        const bool handled = QWidget::event(event);
        material_->setGeometry(rect());
        material_->lower();
        // Without a compositor the panel is opaque; its rounded corners come from its shape.
        if (!testAttribute(Qt::WA_TranslucentBackground))
            shapeCorners();
        // Content that grows while the panel is open (a run starting, a station sending) keeps
        // the panel at its tray icon and on its screen.
        if (event->type() == QEvent::Resize && isVisible() && windowOpacity() > 0)
            move(placement(lastClick_));
        return handled;
    }
    return QWidget::event(event);
}

void MenuBarPanelWindow::followCompositor() {
    const auto &windowing = MenuBarEnvironment::shared().windowing;
    const bool translucent = windowing && windowing->canMakeTranslucent();
    if (translucent == testAttribute(Qt::WA_TranslucentBackground))
        return;
    // A window with an alpha channel is drawn over black once no compositor blends it, and one
    // without cannot be blended: the kind of window is chosen when its native window is made, so
    // a panel that has one already gets a new one (it is hidden here).
    if (testAttribute(Qt::WA_WState_Created))
        destroy();
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    if (!translucent)
        setAttribute(Qt::WA_NoSystemBackground, false);
    if (translucent)
        clearMask();
    else
        shapeCorners();
}

void MenuBarPanelWindow::shapeCorners() {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void MenuBarPanelWindow::fitToContent() {
    const double width = StatusPopOut::shared().controller().contentWidth();
    for (MenuBarPanel *panel : findChildren<MenuBarPanel *>()) {
        panel->setWidthOverride(width);
        panel->setHeaderInset({0, 0});
    }
    layout()->activate();
    adjustSize();
}

QPoint MenuBarPanelWindow::placement(const std::optional<QPoint> &click) const {
    QList<QRectF> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas << QRectF(ScreenFit::availableArea(primary));
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas << QRectF(ScreenFit::availableArea(screen));
    }
    const std::optional<QPointF> clickPoint = click ? std::optional<QPointF>(QPointF(*click)) : std::nullopt;
    return PanelPlacement::topLeft(QSizeF(size()), WindowGhost::statusItemFrame(), clickPoint, areas)
        .toPoint();
}

void MenuBarPanelWindow::open(const std::optional<QPoint> &click) {
    lastClick_ = click;
    // A compositor may have started or quit since the panel was last open.
    if (!isVisible())
        followCompositor();
    fitToContent();
    move(placement(click));
    show();
    raise();
    activateWindow();
}

void MenuBarPanelWindow::toggle(const std::optional<QPoint> &click) {
    if (isVisible()) {
        hide();
        return;
    }
    if (hiddenByOutsideClick_.isValid() && hiddenByOutsideClick_.elapsed() < outsideClickMs) {
        hiddenByOutsideClick_.invalidate();
        return;
    }
    open(click);
}

void MenuBarPanelWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
