/*
 * Arranges the backdrop, the content and the close button by the width and look that the
 * controller gives. applyLook passes these on to the children and then places them. A layout
 * request from the content goes the other way: its height is measured a turn later and reported to
 * the controller, which may resize the window and so lead back into resizeEvent.
 */
#include "UI/MenuBar/PopOutRoot.h"

#include "UI/MenuBar/MenuBarPanel.h"
#include "UI/MenuBar/PanelMaterial.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/WindowCloseButton.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>

PopOutRoot::PopOutRoot(PopOutWindowController &controller, QWidget *content, QWidget *parent)
    : QWidget(parent), controller_(controller), content_(content) {
    setObjectName(QStringLiteral("PopOutRoot"));
    material_ = new PanelMaterial(12, this);
    content_->setParent(this);
    content_->installEventFilter(this);
    // Tells the controller first; the button then closes the window as its own close button would.
    close_ = new WindowCloseButton([this](QWidget *) { controller_.notifyClosePressed(); }, this);
    closeOpacity_ = new QGraphicsOpacityEffect(close_);
    close_->setGraphicsEffect(closeOpacity_);
    applyLook();
}

double PopOutRoot::naturalHeight() const {
    const int width = int(controller_.laidOutWidth());
    // Wrapped text makes the height depend on the width, so the size hint serves only content that
    // has no such relation.
    if (content_->hasHeightForWidth())
        return content_->heightForWidth(width);
    return content_->sizeHint().height();
}

void PopOutRoot::applyLook() {
    for (MenuBarPanel *panel : content_->findChildren<MenuBarPanel *>()) {
        panel->setWidthOverride(controller_.laidOutWidth());
        panel->setHeaderInset(controller_.isPanelLook() ? PopOutGeometry::HeaderInset{0, 0}
                                                        : controller_.headerInset());
    }
    closeOpacity_->setOpacity(controller_.windowLook());
    // A widget at opacity 0 still takes clicks, so in the panel look the unseen button must let
    // them through.
    close_->setAttribute(Qt::WA_TransparentForMouseEvents, controller_.isPanelLook());
    placeChildren();
}

void PopOutRoot::placeChildren() {
    material_->setGeometry(rect());
    material_->lower();
    const int width = int(controller_.laidOutWidth());
    const int height = std::max(int(naturalHeight()), this->height());
    // The content is centred at its own width: 360 in a window of 400 starts at 20. It is never
    // squeezed below its natural height.
    content_->setGeometry((this->width() - width) / 2, 0, width, height);
    close_->adjustSize();
    const QPointF centre = controller_.closeButtonCentre();
    close_->move(int(centre.x() - close_->width() / 2.0), int(centre.y() - close_->height() / 2.0));
    close_->raise();
}

void PopOutRoot::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // At a width the window manager gave, the content follows the window's every width.
    if (controller_.isSizedByWindowManager())
        applyLook();
    else
        placeChildren();
}

bool PopOutRoot::eventFilter(QObject *watched, QEvent *event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest && !measurePending_) {
        // Several requests in one turn lead to a single measurement.
        measurePending_ = true;
        QTimer::singleShot(0, this, [this] {
            measurePending_ = false;
            controller_.applyContentHeight(naturalHeight());
            // The controller may leave the window's size as it was, and then no resize event would
            // place the children.
            placeChildren();
        });
    }
    return QWidget::eventFilter(watched, event);
}
