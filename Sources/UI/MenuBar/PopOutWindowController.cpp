/*
 * Runs the small window that pops out of the tray icon's panel, is torn off it, dragged, resized
 * and dropped back near the icon. makeWindow builds it on first use, and closing only hides it.
 * Ways of opening lead to present, while closing passes through closeWithGenie. The running drag,
 * the torn panel, the current look and whether the window manager decides the size are shared
 * state that settles whether a method may move or resize the window. Size, place and stacking
 * choices are stored under autosaveKey_.
 */
#include "UI/MenuBar/PopOutWindowController.h"

#include "App/MenuBar/GhostGeometry.h"
#include "App/MenuBar/NearStatusItem.h"
#include "App/MenuBar/TitleStripHitTest.h"
#include "Platform/PlatformWindowing.h"
#include "Platform/UserDefaults.h"
#include "UI/Common/ScreenChangeWatch.h"
#include "UI/Common/ScreenFit.h"
#include "UI/MenuBar/GhostWindow.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PanelFlights.h"
#include "UI/MenuBar/PopOutEventFilter.h"
#include "UI/MenuBar/PopOutRoot.h"
#include "UI/MenuBar/PopOutWindow.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <cmath>

namespace {

// Checks 0 to 20 may still find the panel visible and wait on. Check 21 hides it by force, 22
// waits of 150 ms or 3.3 s after the start.
constexpr int restoreCheckMs = 150;
constexpr int restoreLastCheck = 20;
constexpr double edge = TitleStripHitTest::edge;
constexpr int askedSizesKept = 8;

QList<QRectF> availableAreas() {
    QList<QRectF> areas;
    for (QScreen *screen : QGuiApplication::screens())
        areas << QRectF(ScreenFit::availableArea(screen));
    return areas;
}

} // namespace

PopOutWindowController::PopOutWindowController(QString title, double width, QString autosaveKey,
                                               double dropDistance, double snapDistance,
                                               std::function<bool()> skipAnimation, ContentBuilder content,
                                               QObject *parent)
    : QObject(parent), title_(std::move(title)), width_(width), contentWidth_(width),
      autosaveKey_(std::move(autosaveKey)), dropDistance_(dropDistance), snapDistance_(snapDistance),
      skipAnimation_(std::move(skipAnimation)), makeContent_(std::move(content)) {
    keepOnTop_ = UserDefaults::boolValue(stored(QStringLiteral(".keepOnTop")));
    // width_ stays the default that resetSize returns to, while contentWidth_ carries the person's
    // choice.
    contentWidth_ = PopOutGeometry::contentWidthFrom(stored(QStringLiteral(".width")), width_);
    userHeight_ = PopOutGeometry::userHeightFrom(stored(QStringLiteral(".height")));
    // The Advanced tab's switch writes the choice straight into the defaults.
    if (const auto &defaults = MenuBarEnvironment::shared().defaults) {
        connect(defaults.get(), &UserDefaults::changed, this, [this](const QString &key) {
            if (key != autosaveKey_ + QStringLiteral(".keepOnTop"))
                return;
            const bool on = UserDefaults::boolValue(stored(QStringLiteral(".keepOnTop")));
            // setKeepOnTop stores the value too and so can raise this signal itself; it sets the
            // field first, so the comparison stops the round here.
            if (on != keepOnTop_)
                setKeepOnTop(on);
        });
    }
}

PopOutWindowController::~PopOutWindowController() {
    // The window is created without a parent, so its deletion falls to the controller. The pointer
    // is null if it was never built or is already gone.
    delete window_.data();
}

QVariant PopOutWindowController::stored(const QString &suffix) const {
    const auto &defaults = MenuBarEnvironment::shared().defaults;
    return defaults ? defaults->object(autosaveKey_ + suffix) : QVariant();
}

void PopOutWindowController::store(const QString &suffix, const QVariant &value) {
    if (const auto &defaults = MenuBarEnvironment::shared().defaults)
        defaults->set(autosaveKey_ + suffix, value);
}

void PopOutWindowController::watchEvents() {
    // Both makeWindow and installPopBack come here, and a second filter would handle each event
    // twice.
    if (eventFilter_)
        return;
    eventFilter_ = new PopOutEventFilter(*this);
    qApp->installEventFilter(eventFilter_);
}

QWidget *PopOutWindowController::window() const {
    return window_;
}

QWidget *PopOutWindowController::content() const {
    return root_ ? root_->content() : nullptr;
}

void PopOutWindowController::setKeepOnTop(bool on) {
    keepOnTop_ = on;
    store(QStringLiteral(".keepOnTop"), on);
    const auto &windowing = MenuBarEnvironment::shared().windowing;
    // Before the window exists the choice is only remembered and stored; makeWindow applies it
    // later.
    if (window_ && windowing)
        windowing->setKeepOnTop(window_->windowHandle(), on);
}

QWidget *PopOutWindowController::makeWindow() {
    if (window_)
        return window_;
    auto *window = new PopOutWindow(*this);
    QWidget *content = makeContent_ ? makeContent_() : nullptr;
    // A missing or empty builder still yields a widget, as PopOutRoot uses its content without
    // checking for null.
    if (!content)
        content = new QWidget();
    root_ = new PopOutRoot(*this, content, window);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);
    window->setMinimumSize(int(PopOutGeometry::minWidth), int(PopOutGeometry::minHeight));
    window->setMaximumWidth(int(PopOutGeometry::maxWidth));
    window->setWindowTitle(title_);
    window->resize(int(contentWidth_), int(PopOutGeometry::startHeight));
    // The native window exists from here on, so that its stacking can be set before it shows.
    window->winId();
    window_ = window;
    // A screen that shrinks under the small window, or goes away, leaves it inside the free area.
    ScreenChangeWatch::install(window, [this](QWidget *shown) {
        // A drag places the window itself, and a place given by the window manager is not to be
        // argued with.
        if (drag_ != Drag::none || sizedByWindowManager_)
            return;
        const QRect kept = keepOnScreen(QRectF(shown->geometry())).toRect();
        if (kept != shown->geometry())
            shown->setGeometry(kept);
    });
    watchEvents();
    if (keepOnTop_)
        setKeepOnTop(true);
    root_->applyLook();
    return window_;
}

PopOutGeometry::HeaderInset PopOutWindowController::headerInset() const {
    return PopOutGeometry::headerInset(PopOutGeometry::closeButtonRect());
}

QPointF PopOutWindowController::closeButtonCentre() const {
    return PopOutGeometry::closeButtonCentre(PopOutGeometry::closeButtonRect());
}

void PopOutWindowController::applyLook() {
    if (root_)
        root_->applyLook();
}

// Switches between the panel's look, where windowLook_ is 0, and the window's, where it is 1.
// isPanelLook_ flips at once, so the header inset and the close button's clicks follow
// immediately; only the button's opacity takes the 180 ms. A fade starts from the current value:
// one turned round at 0.4 runs from 0.4, without a jump.
void PopOutWindowController::setPanelLook(bool panelLook, bool animated) {
    const double target = panelLook ? 0 : 1;
    // A new look replaces a fade still under way.
    delete lookFade_.data();
    if (!window_) {
        isPanelLook_ = panelLook;
        windowLook_ = target;
        return;
    }
    if (isPanelLook_ != panelLook) {
        isPanelLook_ = panelLook;
        applyLook();
    }
    if (animated && !MenuBarEnvironment::shared().reduceMotion() && windowLook_ != target) {
        auto *fade = new QVariantAnimation(this);
        lookFade_ = fade;
        fade->setStartValue(windowLook_);
        fade->setEndValue(target);
        fade->setDuration(180);
        fade->setEasingCurve(GhostGeometry::easeInOut());
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            windowLook_ = value.toDouble();
            applyLook();
        });
        connect(fade, &QVariantAnimation::finished, this, [this, target] {
            windowLook_ = target;
            applyLook();
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        // The look lands even when the fade never reports its end.
        QPointer<QVariantAnimation> held(fade);
        MenuBarEnvironment::shared().after(180 + GhostGeometry::watchdogSlackMs, this, [this, held, target] {
            // A fade that has ended has deleted itself, and a changed look has its own fade; in
            // both cases there is nothing left to do. Otherwise the final look is set by hand,
            // since stopping an animation early does not emit finished.
            if (!held || isPanelLook_ != (target == 0))
                return;
            held->stop();
            windowLook_ = target;
            applyLook();
        });
        return;
    }
    windowLook_ = target;
    applyLook();
}

QSizeF PopOutWindowController::fittingSize() {
    if (!window_ || !root_)
        return QSizeF(contentWidth_, PopOutGeometry::startHeight);
    // The natural height depends on the width and the header inset, so both are applied before
    // measuring.
    root_->applyLook();
    const double natural = root_->naturalHeight();
    QSizeF size = PopOutGeometry::fittingSize(contentWidth_, contentHeight_, natural, userHeight_);
    // A height the person chose on a larger screen gives way to this one's free area, down to what
    // the content needs.
    const QRect area = ScreenFit::availableArea(window_);
    if (area.isValid() && size.height() > area.height())
        size.setHeight(std::max({double(area.height()), contentHeight_, natural}));
    return size;
}

QRectF PopOutWindowController::keepOnScreen(const QRectF &frame) {
    return PopOutGeometry::keepOnScreen(frame, availableAreas());
}

// Gathers the places a window may start from: the source panel, the saved corner, the tray icon
// and the main screen's free area. The chosen corner still goes through keepOnScreen, because a
// saved one may belong to a screen that is no longer there.
QRectF PopOutWindowController::initialFrame(const std::optional<QRectF> &source, const QSizeF &size) const {
    QScreen *primary = QGuiApplication::primaryScreen();
    const std::optional<QRectF> mainArea =
        primary ? std::optional<QRectF>(QRectF(ScreenFit::availableArea(primary))) : std::nullopt;
    const QPointF topLeft = PopOutGeometry::initialTopLeft(
        source, savedTopLeft(), WindowGhost::statusItemFrame(), mainArea, size.width(), dropDistance_);
    return keepOnScreen(QRectF(topLeft, size));
}

void PopOutWindowController::saveTopLeft() {
    // A tile's place is the window manager's, not one to come back to.
    if (!window_ || sizedByWindowManager_)
        return;
    store(QStringLiteral(".topLeft"), PopOutGeometry::pointText(QPointF(window_->geometry().topLeft())));
}

std::optional<QPointF> PopOutWindowController::savedTopLeft() const {
    const auto &defaults = MenuBarEnvironment::shared().defaults;
    return PopOutGeometry::parsePoint(
        defaults ? defaults->stringForKey(autosaveKey_ + QStringLiteral(".topLeft")) : std::nullopt);
}

// The common last step of opening, for a plain pop-out, a finished flight and a completed
// tear-off. isOpen_ is set only after showing, so moves made before then are not saved by the
// window's moveEvent; the place is saved once at the end.
void PopOutWindowController::present(QWidget *window) {
    if (!window)
        return;
    if (isPanelLook_)
        setPanelLook(false, false);
    // A tear-off keeps the window on top during its drag, so the person's own choice is put back
    // here.
    if (const auto &windowing = MenuBarEnvironment::shared().windowing)
        windowing->setKeepOnTop(window->windowHandle(), keepOnTop_);
    window->setWindowOpacity(1);
    window->show();
    window->raise();
    window->activateWindow();
    isOpen_ = true;
    saveTopLeft();
}

// Opens the window, or just brings it forward if it is already open. With a source panel a picture
// flies from the panel's place to the new frame; without one, or where animation is skipped, the
// window appears there directly.
void PopOutWindowController::popOut(QWidget *source) {
    if (isOpen_ && window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    QWidget *window = makeWindow();
    setPanelLook(false, false);
    const QSizeF size = fittingSize();
    const std::optional<QRectF> sourceFrame =
        source ? std::optional<QRectF>(QRectF(source->geometry())) : std::nullopt;
    const QRectF frame = initialFrame(sourceFrame, size);
    window->setGeometry(frame.toRect());
    if (source) {
        if (source->isVisible()) {
            // Turned transparent before the click, so the panel is not seen closing;
            // restorePanelAlpha gives the opacity back once it is hidden.
            source->setWindowOpacity(0);
            PanelFlights::clickStatusButton();
            restorePanelAlpha(source, 0);
        }
        const bool skip = skipAnimation_ && skipAnimation_();
        if (!skip &&
            MenuBarEnvironment::shared().animationsAllowedFor(QStringLiteral("panel-size window opening"))) {
            // The window has to be shown for its picture to be taken, so it is shown unseen and
            // the event loop gets a turn before animateOpen.
            window->setWindowOpacity(0);
            window->show();
            QPointer<QWidget> held(window);
            const QRectF from = *sourceFrame;
            QTimer::singleShot(0, this, [this, held, from, frame] {
                if (held)
                    animateOpen(held, from, frame);
            });
            return;
        }
    }
    present(window);
}

void PopOutWindowController::animateOpen(QWidget *window, const QRectF &source, const QRectF &target) {
    const std::optional<QPixmap> image = WindowGhost::snapshot(window);
    if (!image) {
        window->setWindowOpacity(1);
        present(window);
        return;
    }
    // The flight starts at the panel's corner but with the window's own size, so the picture is
    // not stretched to the panel's shape.
    const QRectF start(source.left(), source.top(), target.width(), target.height());
    QPointer<QWidget> held(window);
    PanelFlights::flight(
        *image, false, start, target,
        [this, held] {
            if (!held)
                return;
            held->setWindowOpacity(1);
            present(held);
        },
        nullptr);
}

// Makes the panel opaque again only after it has gone, since doing so at once could let it flash
// up while it closes. Each check that still finds it visible schedules the next with a higher
// attempt.
void PopOutWindowController::restorePanelAlpha(QWidget *panel, int attempt) {
    QPointer<QWidget> held(panel);
    MenuBarEnvironment::shared().after(restoreCheckMs, this, [this, held, attempt] {
        if (!held)
            return;
        if (held->isVisible() && attempt <= restoreLastCheck) {
            restorePanelAlpha(held, attempt + 1);
            return;
        }
        // A panel that never went away is put away now rather than left open and invisible.
        if (held->isVisible())
            held->hide();
        held->setWindowOpacity(1);
    });
}

void PopOutWindowController::closeWindow(bool genie) {
    if (window_ && window_->isVisible()) {
        // close runs the window's closeEvent, and with it closeWithGenie, before it returns, so a
        // flag raised just around the call is enough to pass the wish along.
        suppressGenie_ = !genie;
        window_->close();
        suppressGenie_ = false;
        return;
    }
    isOpen_ = false;
}

// Called from the closeEvent while the window is still on screen, so its place and picture can
// still be taken. Saving the place, clearing isOpen_ and ending a drag come before the early
// returns, because they must happen whether or not the genie plays.
void PopOutWindowController::closeWithGenie(QWidget *window) {
    saveTopLeft();
    isOpen_ = false;
    if (drag_ != Drag::none)
        abandonDrag();
    if (suppressGenie_ || (skipAnimation_ && skipAnimation_()) || !window)
        return;
    if (!MenuBarEnvironment::shared().animationsAllowedFor(QStringLiteral("panel-size window closing")))
        return;
    const std::optional<QPixmap> image = WindowGhost::snapshot(window);
    const std::optional<QRectF> item = WindowGhost::statusItemFrame();
    if (!image || !item)
        return;
    const QRectF frame(window->geometry());
    GhostWindow *ghost = WindowGhost::makeGhost(*image, false, frame, GhostGeometry::windowCornerRadius);
    WindowGhost::genie(ghost, GhostGeometry::genieFrames(*item, frame));
}

// While the window manager decides the size, the content follows the real window. contentWidth_ is
// left as it was and applies again after the window is hidden.
double PopOutWindowController::laidOutWidth() const {
    return sizedByWindowManager_ && window_ ? double(window_->width()) : contentWidth_;
}

void PopOutWindowController::windowResized(const QSize &size, bool spontaneous) {
    if (!spontaneous) {
        // Sizes set by the program are kept, the newest last, because the window system may echo
        // them late. If 360 by 500 and then 360 by 520 were asked for, a late report of the first
        // is still recognised as our own.
        askedSizes_.removeAll(size);
        askedSizes_.append(size);
        while (askedSizes_.size() > askedSizesKept)
            askedSizes_.removeFirst();
        return;
    }
    // A size none of ours: the window manager decides it (a tiling one puts the window in a tile and
    // refuses every other size). Resizing it back would leave the window's pixels at one size and
    // the content drawn at another.
    if (sizedByWindowManager_ || askedSizes_.contains(size) || !window_ || !window_->isVisible() ||
        drag_ != Drag::none || tearPanel_)
        return;
    sizedByWindowManager_ = true;
    // The limits give way to the tile: a minimum height of 600 in a tile 400 high drops to 400,
    // and the maximum width is lifted altogether.
    window_->setMinimumHeight(std::min(window_->minimumHeight(), size.height()));
    window_->setMaximumWidth(QWIDGETSIZE_MAX);
    applyLook();
}

// Hiding ends the window manager's say over the size, so the next showing starts with the window's
// own width limit and asks for its own size again.
void PopOutWindowController::windowHidden() {
    askedSizes_.clear();
    if (!sizedByWindowManager_)
        return;
    sizedByWindowManager_ = false;
    if (!window_)
        return;
    window_->setMaximumWidth(int(PopOutGeometry::maxWidth));
    applyLook();
}

void PopOutWindowController::setSubtitle(const std::optional<QString> &subtitle) {
    if (subtitle == lastSubtitle_)
        return;
    lastSubtitle_ = subtitle;
    if (window_)
        window_->setWindowTitle(PopOutGeometry::windowTitle(title_, subtitle));
}

void PopOutWindowController::setContentWidth(double width) {
    if (width == contentWidth_)
        return;
    contentWidth_ = width;
    applyLook();
}

// Fits the window to a measured content height, either new from PopOutRoot or the last one from
// saveSize. The height is recorded even when the window cannot follow now, since fittingSize and
// saveSize use it later.
void PopOutWindowController::applyContentHeight(double height) {
    contentHeight_ = height;
    if (!window_ || height <= PopOutGeometry::measuredFloor || sizedByWindowManager_)
        return;
    // Rounded up so that no fraction of the content is cut off: 412.3 needs 413.
    window_->setMinimumHeight(int(std::ceil(height)));
    const double current = window_->height();
    double target = PopOutGeometry::fittedHeight(drag_ == Drag::resize, current, height, userHeight_);
    // A height the person chose on a larger screen gives way to this one's free area, down to what
    // the content needs.
    const QRect area = ScreenFit::availableArea(window_);
    if (drag_ != Drag::resize && area.isValid() && target > area.height())
        target = std::max(double(area.height()), height);
    const QRect frame = window_->geometry();
    // A difference of up to half a pixel keeps the present height, so 500 against 500.4 does not
    // cause another resize.
    QRectF grown(frame.x(), frame.y(), frame.width(),
                 std::abs(current - target) > 0.5 ? std::round(target) : current);
    // A window placed for one height moves when it grows (a station's first check-in adds its rows;
    // the new minimum above may already have grown it), so that its foot and buttons stay on the
    // screen.
    if (window_->isVisible() && drag_ == Drag::none && !tearPanel_)
        grown = keepOnScreen(grown);
    if (grown.toRect() != frame)
        window_->setGeometry(grown.toRect());
}

void PopOutWindowController::trackLiveWidth() {
    if (!window_ || drag_ != Drag::resize)
        return;
    // During a resize the content follows the edge live, but nothing is stored until saveSize runs
    // at the end.
    if (const auto width = PopOutGeometry::liveWidth(window_->width(), contentWidth_))
        setContentWidth(*width);
}

// Turns a finished resize into the stored choice. The drag must already be marked as over: with
// drag_ still at resize, applyContentHeight would leave out both the limit to the free area and
// the move back onto the screen.
void PopOutWindowController::saveSize() {
    if (!window_)
        return;
    const QSizeF size(window_->size());
    const PopOutGeometry::ResizeOutcome outcome =
        PopOutGeometry::afterResize(size, resizeStartHeight_, contentHeight_, userHeight_);
    setContentWidth(outcome.contentWidth);
    userHeight_ = outcome.userHeight;
    store(QStringLiteral(".width"), outcome.contentWidth);
    // No chosen height is stored as an invalid value, the same that resetSize writes.
    store(QStringLiteral(".height"), userHeight_ ? QVariant(*userHeight_) : QVariant());
    applyContentHeight(contentHeight_);
    saveTopLeft();
    if (resized_)
        resized_(QSizeF(window_->size()), false);
}

void PopOutWindowController::resetSize() {
    setContentWidth(width_);
    userHeight_.reset();
    store(QStringLiteral(".width"), QVariant());
    store(QStringLiteral(".height"), QVariant());
    if (!window_)
        return;
    if (root_)
        contentHeight_ = root_->naturalHeight();
    const double height = contentHeight_ > PopOutGeometry::measuredFloor ? contentHeight_ : window_->height();
    // A minimum above the new height would hold the window open. With a minimum of 520 and a
    // height of 480 it drops to 480 first, and the next resize can then reach it.
    window_->setMinimumHeight(int(std::ceil(std::min(height, double(window_->minimumHeight())))));
    const QRect frame = window_->geometry();
    window_->setGeometry(frame.x(), frame.y(), int(width_), int(std::round(height)));
    applyLook();
    if (resized_)
        resized_(QSizeF(window_->size()), true);
}

// The first call of a drag puts the window, in the panel's look, over the visible panel and starts
// nothing if the window is already open. Later calls move it with the pointer and compare its top
// with tearStartTop_ to choose the look.
void PopOutWindowController::tearOffDragChanged(const QPointF &global) {
    if (!tearPanel_) {
        if (isOpen_)
            return;
        QWidget *panel = PanelFlights::panelWindow();
        if (!panel || !panel->isVisible())
            return;
        tearPanel_ = panel;
        QWidget *window = makeWindow();
        setPanelLook(true, false);
        const QSizeF size = fittingSize();
        const QRect panelFrame = panel->geometry();
        window->setGeometry(panelFrame.x(), panelFrame.y(), int(size.width()), int(size.height()));
        if (const auto &windowing = MenuBarEnvironment::shared().windowing)
            windowing->setKeepOnTop(window->windowHandle(), true);
        window->setWindowOpacity(1);
        // Set for this one showing only, so that the window does not take the activation from the
        // panel in the middle of the drag.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        window->raise();
        // The panel vanishes only after the window is up in its place, which avoids a gap between
        // them.
        panel->setWindowOpacity(0);
        // The pointer's offset within the window stays fixed. Taken at 510, 40 on a corner at 500,
        // 30 it is 10, 10, so a pointer at 600, 100 puts the corner at 590, 90.
        grab_ = global - QPointF(window->geometry().topLeft());
        tearStartTop_ = window->geometry().top();
    }
    if (!window_)
        return;
    const QPointF topLeft = global - grab_;
    const bool wantsWindowLook = PopOutGeometry::tearOffWantsWindowLook(tearStartTop_, topLeft.y());
    // The two flags describe opposite looks, so being equal means that a switch is due.
    if (wantsWindowLook == isPanelLook_)
        setPanelLook(!wantsWindowLook, true);
    window_->move(topLeft.toPoint());
}

void PopOutWindowController::tearOffDragEnded() {
    if (!tearPanel_ || !window_) {
        tearPanel_ = nullptr;
        return;
    }
    QPointer<QWidget> panel = tearPanel_;
    // Cleared before the window is placed, because applyContentHeight and windowResized hold back
    // while a torn panel is set.
    tearPanel_ = nullptr;
    if (isPanelLook_) {
        // Let go while still in the panel's look, the tear-off is undone. The window never became
        // open, so it is hidden without the closing steps and the panel reappears.
        window_->hide();
        panel->setWindowOpacity(1);
        return;
    }
    PanelFlights::clickStatusButton();
    restorePanelAlpha(panel, 0);
    window_->setGeometry(keepOnScreen(QRectF(window_->geometry())).toRect());
    present(window_);
}

void PopOutWindowController::installPopBack() {
    if (popBackInstalled_)
        return;
    popBackInstalled_ = true;
    watchEvents();
}

// Runs a turn after the panel shows. An open window goes back into it, whether it was dropped near
// the icon or the panel was simply opened; otherwise a panel left transparent is made opaque, so
// that it does not stand open unseen.
void PopOutWindowController::panelDidShow(QWidget *panel) {
    if (!panel || !panel->isVisible())
        return;
    if ((isOpen_ || pendingPopBack_) && window_ && window_->isVisible()) {
        pendingPopBack_ = false;
        popBack(panel);
        return;
    }
    if (panel->windowOpacity() < 1)
        panel->setWindowOpacity(1);
}

void PopOutWindowController::popBack(QWidget *panel) {
    if (!window_)
        return;
    // The frame and the picture are taken before closeWindow hides the window. It closes without
    // the genie because the flight takes that place, and the panel ends up opaque either directly
    // or through the flight's fade.
    const QRectF from(window_->geometry());
    const bool skip = skipAnimation_ && skipAnimation_();
    if (skip ||
        !MenuBarEnvironment::shared().animationsAllowedFor(QStringLiteral("pop-back into the panel"))) {
        closeWindow(false);
        panel->setWindowOpacity(1);
        return;
    }
    const std::optional<QPixmap> image = WindowGhost::snapshot(window_);
    closeWindow(false);
    if (!image) {
        panel->setWindowOpacity(1);
        return;
    }
    panel->setWindowOpacity(0);
    PanelFlights::flight(*image, true, from, QRectF(panel->geometry()), {}, panel);
}

// Returns true when the press starts a drag or resets the size, which makes the event filter
// swallow it; false leaves it to the widget underneath. The local point decides what was hit, the
// global one anchors the drag.
bool PopOutWindowController::handleMousePress(QWidget *window, const QPointF &local, const QPointF &global,
                                              int clickCount) {
    if (!window_ || window != window_ || !isOpen_)
        return false;
    const QSizeF size(window_->size());
    // Where the window manager decides the size, the edges are its own.
    const bool resizable = !sizedByWindowManager_;
    const TitleStripHitTest::Outcome outcome = TitleStripHitTest::hit(
        local, size, PopOutGeometry::closeButtonRect(), clickCount, trailingClickWidth_);
    switch (outcome) {
    case TitleStripHitTest::Outcome::resetSize:
        resetSize();
        return true;
    case TitleStripHitTest::Outcome::drag:
        window_->raise();
        window_->activateWindow();
        grab_ = global - QPointF(window_->geometry().topLeft());
        // Forgets how the last drag ended: a press released without a move must not send the
        // window back into the panel.
        lastNear_ = false;
        drag_ = Drag::title;
        return true;
    case TitleStripHitTest::Outcome::ignore:
        break;
    }
    // The outer edges resize the window.
    if (!resizable)
        return false;
    // The four tests are independent, so a press in a corner sets two edges and resizes both ways.
    Qt::Edges edges;
    if (local.x() < edge)
        edges |= Qt::LeftEdge;
    if (local.x() > size.width() - edge)
        edges |= Qt::RightEdge;
    if (local.y() > size.height() - edge)
        edges |= Qt::BottomEdge;
    if (local.y() < edge)
        edges |= Qt::TopEdge;
    if (!edges)
        return false;
    resizeEdges_ = edges;
    resizeStartFrame_ = QRectF(window_->geometry());
    resizeStartPoint_ = global;
    resizeStartHeight_ = window_->height();
    drag_ = Drag::resize;
    return true;
}

void PopOutWindowController::handleMouseMove(const QPointF &global) {
    if (!window_)
        return;
    if (drag_ == Drag::title) {
        const QPointF topLeft = global - grab_;
        window_->move(topLeft.toPoint());
        // Uses the corner just asked for, since the window's reported geometry may lag behind the
        // move.
        const QRectF frame(topLeft, QSizeF(window_->size()));
        const bool near = NearStatusItem::isNear(frame, WindowGhost::statusItemFrame(), snapDistance_);
        lastNear_ = near;
        if (near != isPanelLook_)
            setPanelLook(near, true);
        return;
    }
    if (drag_ != Drag::resize)
        return;
    // Measured from the press, not from the last move. A pointer that overshoots a limit therefore
    // finds the edge again at the same spot on its way back.
    const QPointF delta = global - resizeStartPoint_;
    QRectF frame = resizeStartFrame_;
    const double minWidth = window_->minimumWidth();
    const double minHeight = window_->minimumHeight();
    if (resizeEdges_ & Qt::RightEdge)
        frame.setWidth(std::clamp(resizeStartFrame_.width() + delta.x(), minWidth, PopOutGeometry::maxWidth));
    if (resizeEdges_ & Qt::LeftEdge) {
        // The right edge stays fixed and the left one follows from the width. Starting from 100 to
        // 460, a pull of 50 to the right gives a width of 310 and a left edge at 150, if the
        // minimum allows it.
        const double width =
            std::clamp(resizeStartFrame_.width() - delta.x(), minWidth, PopOutGeometry::maxWidth);
        frame.setLeft(resizeStartFrame_.right() - width);
    }
    if (resizeEdges_ & Qt::BottomEdge)
        frame.setHeight(std::max(resizeStartFrame_.height() + delta.y(), minHeight));
    if (resizeEdges_ & Qt::TopEdge) {
        const double height = std::max(resizeStartFrame_.height() - delta.y(), minHeight);
        frame.setTop(resizeStartFrame_.bottom() - height);
    }
    window_->setGeometry(frame.toRect());
    trackLiveWidth();
}

void PopOutWindowController::handleMouseRelease() {
    if (drag_ == Drag::title) {
        finishTitleDrag(true);
        return;
    }
    // A resize ends the same whether its release came or not.
    abandonDrag();
}

// Ends a running drag without a drop. A title drag counts as not released, so nearness to the icon
// has no effect, and a resize keeps the size it reached; with no drag running nothing happens.
void PopOutWindowController::abandonDrag() {
    if (drag_ == Drag::title) {
        finishTitleDrag(false);
        return;
    }
    if (drag_ == Drag::resize) {
        drag_ = Drag::none;
        saveSize();
    }
}

void PopOutWindowController::finishTitleDrag(bool released) {
    drag_ = Drag::none;
    if (!window_)
        return;
    if (released && lastNear_) {
        // A drop near the icon only asks for the panel to open. The window stays until the panel's
        // Show arrives at panelDidShow, which carries out the pop-back.
        pendingPopBack_ = true;
        if (QWidget *panel = PanelFlights::panelWindow(); panel && !panel->isVisible())
            panel->setWindowOpacity(0);
        PanelFlights::clickStatusButton();
        return;
    }
    if (isPanelLook_)
        setPanelLook(false, true);
    // The window's moveEvent does not save during a drag, so the final place is brought onto the
    // screen and saved here.
    window_->setGeometry(keepOnScreen(QRectF(window_->geometry())).toRect());
    saveTopLeft();
}
