#include "UI/MenuBar/StatusPopOut.h"

#include "Admin/AdminLock.h"
#include "App/AppModel.h"
#include "App/MenuBar/GhostGeometry.h"
#include "App/MenuBar/PopOutGeometry.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "UI/Common/ScreenFit.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/MenuBarGenie.h"
#include "UI/MenuBar/PopOutStatusView.h"
#include "UI/MenuBar/PopOutWindowController.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/MenuBar/WindowGhost.h"
#include "UI/MenuBar/WindowMorph.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

StatusPopOut *&instance() {
    static StatusPopOut *popOut = nullptr;
    return popOut;
}

void logPopOut(const QString &line) {
    Log::shared().info(QStringLiteral("app"), line);
}

QWidget *makeContent() {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    if (environment.panelContent)
        return environment.panelContent(false, nullptr);
    if (AppModel *model = AppModel::current())
        return new PopOutStatusView(*model);
    return new QWidget();
}

} // namespace

StatusPopOut &StatusPopOut::shared() {
    if (!instance())
        instance() = new StatusPopOut();
    return *instance();
}

void StatusPopOut::reset() {
    delete instance();
    instance() = nullptr;
}

StatusPopOut::StatusPopOut() {
    controller_ = std::make_unique<PopOutWindowController>(
        QStringLiteral("Kestrune"), 340, QStringLiteral("popOutWindow"), 70, 60,
        [] { return MenuBarGenie::shared().isTerminating(); }, &makeContent);
    controller_->setTrailingClickWidth(44);
    controller_->setClosePressed([] { logPopOut(QStringLiteral("✕ pressed (panel-size window)")); });
    controller_->setResized([](const QSizeF &size, bool natural) {
        Log::shared().info(QStringLiteral("ui"), PopOutGeometry::resizedLogLine(size, natural));
    });
    connect(&AdminLock::shared(), &AdminLock::showingUnlockChanged, this, [this](bool showing) {
        if (!showing)
            setShowingUnlock(false);
    });
}

StatusPopOut::~StatusPopOut() = default;

void StatusPopOut::setShowingUnlock(bool showing) {
    if (showing == showingUnlock_)
        return;
    showingUnlock_ = showing;
    emit showingUnlockChanged(showing);
}

QSizeF StatusPopOut::savedFullSize() const {
    const auto &defaults = MenuBarEnvironment::shared().defaults;
    return PopOutGeometry::savedFullSize(defaults ? defaults->stringForKey(fullSizeKey) : std::nullopt);
}

void StatusPopOut::shrinkMainWindow() {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    QWidget *full = environment.mainWindow ? environment.mainWindow(false) : nullptr;
    if (full && full->isVisible())
        shrinkToPanel(full, true, QStringLiteral("Panel Size button"));
}

quint64 StatusPopOut::startMorph(int durationMs, std::function<void()> finish) {
    morphing_ = true;
    const quint64 number = ++morphNumber_;
    finishMorph_ = std::move(finish);
    // However the morph goes, it ends: the swap is completed, no window stays transparent and no
    // ghost stays behind.
    const int limit = durationMs + GhostGeometry::morphSettleMs + 2 * GhostGeometry::watchdogSlackMs;
    MenuBarEnvironment::shared().after(limit, this, [this, number] {
        if (!isCurrent(number))
            return;
        logPopOut(QStringLiteral("window morph did not end in time — finished without it"));
        for (WindowAnimation *animation : WindowAnimation::running())
            animation->finish();
        WindowGhost::dismissAll();
        if (!isCurrent(number))
            return;
        std::function<void()> finish = std::move(finishMorph_);
        if (finish)
            finish();
        endMorph(number);
    });
    return number;
}

void StatusPopOut::endMorph(quint64 number) {
    if (number != morphNumber_)
        return;
    morphing_ = false;
    finishMorph_ = nullptr;
}

void StatusPopOut::shrinkToPanel(QWidget *fullWindow, bool animated, const QString &reason) {
    if (morphing_ || !fullWindow || !fullWindow->isVisible())
        return;
    if (const auto &defaults = MenuBarEnvironment::shared().defaults)
        defaults->set(fullSizeKey, PopOutGeometry::sizeText(QSizeF(fullWindow->size())));
    QWidget *target = nullptr;
    if (controller_->isOpen() && controller_->window()) {
        target = controller_->window();
    } else {
        target = controller_->makeWindow();
        controller_->setPanelLook(false, false);
        const QSizeF size = controller_->fittingSize();
        const QPoint corner = fullWindow->frameGeometry().topLeft();
        const QRectF frame = PopOutWindowController::keepOnScreen(QRectF(QPointF(corner), size));
        target->setWindowOpacity(0);
        target->setGeometry(frame.toRect());
        target->setAttribute(Qt::WA_ShowWithoutActivating);
        target->show();
        target->setAttribute(Qt::WA_ShowWithoutActivating, false);
        target->raise();
    }
    QPointer<QWidget> full(fullWindow);
    QPointer<QWidget> panel(target);
    const quint64 number = startMorph(shrinkMs, [this, full, panel] {
        if (full)
            full->hide();
        if (panel)
            controller_->present(panel);
    });
    QTimer::singleShot(0, this, [this, full, panel, animated, number] {
        if (!isCurrent(number))
            return;
        if (!full || !panel) {
            if (panel)
                controller_->present(panel);
            endMorph(number);
            return;
        }
        morphToPanel(full, panel, animated, number);
    });
    logPopOut(QStringLiteral("full-size window → panel-size window (") + reason + QStringLiteral(")"));
}

void StatusPopOut::morphToPanel(QWidget *fullWindow, QWidget *panelWindow, bool animated, quint64 number) {
    QPointer<QWidget> panel(panelWindow);
    WindowMorph::morph(
        fullWindow, panelWindow, animated, GhostGeometry::windowCornerRadius, shrinkMs, shrinkOvershoot,
        [](QWidget *from) {
            if (from)
                from->hide();
        },
        [this, panel, number] {
            if (!isCurrent(number))
                return;
            if (panel)
                controller_->present(panel);
            endMorph(number);
        });
}

void StatusPopOut::growFromPanel() {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    QWidget *panel = environment.panelWindow ? environment.panelWindow() : nullptr;
    if (panel && panel->isVisible()) {
        logPopOut(QStringLiteral("tray panel → pops out → grows to full size"));
        controller_->popOut(panel);
        environment.after(growAfterPopOutMs, this, [this] { openFullWindow(); });
        return;
    }
    openFullWindow();
}

void StatusPopOut::openFullWindow() {
    AdminLock &lock = AdminLock::shared();
    if (lock.hasPassword() && !lock.isUnlocked()) {
        QPointer<StatusPopOut> self(this);
        lock.setAfterUnlock([self] {
            if (!self)
                return;
            MenuBarEnvironment::shared().after(growAfterUnlockMs, self, [self] {
                if (self)
                    self->growToFullSize();
            });
        });
        setShowingUnlock(true);
        lock.setShowingUnlock(true);
        return;
    }
    growToFullSize();
}

void StatusPopOut::growToFullSize() {
    if (morphing_)
        return;
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    QWidget *panel = controller_->window();
    if (!controller_->isOpen() || !panel || !panel->isVisible()) {
        if (environment.showFullWindow)
            environment.showFullWindow();
        return;
    }
    QWidget *full = environment.mainWindow ? environment.mainWindow(true) : nullptr;
    if (!full)
        return;
    if (environment.fullWindowRequested)
        environment.fullWindowRequested();
    QPointer<QWidget> heldFull(full);
    QPointer<QWidget> heldPanel(panel);
    const quint64 number = startMorph(growMs + framingLimitMs, [this, heldFull] {
        controller_->closeWindow(false);
        if (heldFull) {
            heldFull->setWindowOpacity(1);
            heldFull->show();
        }
    });
    full->setWindowOpacity(0);
    if (awaitsFrame(full)) {
        // A window shown for the first time is framed and placed by the window manager. A place
        // given before that would be taken for the client area's, with the title bar above it (under
        // a panel at the top, past the screen's top edge), and a size fitted without the frame is
        // too tall by the title bar. It shows unseen where the window manager puts it, and moves to
        // the small window's corner once its frame is known. Until then it is sized for the frame it
        // is about to get, so that the window manager does not take it for one too large to fit.
        full->resize(savedFullSize().toSize());
        ScreenFit::fitBeforeFraming(full);
        full->show();
        growOnceFramed(heldFull, heldPanel, number, framingLimitMs / framingPollMs);
    } else {
        // A window shown again is framed anew by an X11 window manager: a place given while it maps
        // may be taken before its frame, so it moves once it is on the screen again. Elsewhere its
        // frame comes with the showing, and it is placed before and after.
        const bool framedByManager = QGuiApplication::platformName() == QLatin1String("xcb");
        if (!framedByManager)
            placeFullWindow(full, panel);
        full->show();
        if (!framedByManager)
            placeFullWindow(full, panel);
        full->raise();
        QTimer::singleShot(0, this, [this, heldFull, heldPanel, number] {
            growOnceFramed(heldFull, heldPanel, number, framingLimitMs / framingPollMs);
        });
    }
    logPopOut(QStringLiteral("panel-size window → full-size window"));
}

bool StatusPopOut::awaitsFrame(const QWidget *window) {
    // A window that was shown before keeps the frame it learnt.
    return ScreenFit::framedLater(window);
}

void StatusPopOut::growOnceFramed(const QPointer<QWidget> &fullWindow, const QPointer<QWidget> &panelWindow,
                                  quint64 number, int pollsLeft) {
    if (!isCurrent(number))
        return;
    if (!fullWindow || !panelWindow) {
        if (fullWindow)
            fullWindow->setWindowOpacity(1);
        endMorph(number);
        return;
    }
    // On X11 the window manager maps (and frames) the shown window in its own time.
    const bool onScreen = QGuiApplication::platformName() != QLatin1String("xcb") ||
                          (fullWindow->windowHandle() && fullWindow->windowHandle()->isExposed());
    if (pollsLeft > 0 && (awaitsFrame(fullWindow) || !onScreen)) {
        QTimer::singleShot(framingPollMs, this, [this, fullWindow, panelWindow, number, pollsLeft] {
            growOnceFramed(fullWindow, panelWindow, number, pollsLeft - 1);
        });
        return;
    }
    // Placed now that it is framed. One still unframed (no window manager frames it, or it is slow)
    // stays where it was shown: a place given without its frame would put the title bar above it.
    if (!awaitsFrame(fullWindow)) {
        placeFullWindow(fullWindow, panelWindow);
        fullWindow->raise();
    } else {
        logPopOut(
            QStringLiteral("full-size window not framed in time — left where the window manager put it"));
    }
    morphToFull(fullWindow, panelWindow, number);
}

void StatusPopOut::placeFullWindow(QWidget *full, const QWidget *panel) const {
    // The frame (its title bar included) goes to the small window's corner, no larger than the
    // screen's free area: a floor made for a larger screen gives way first.
    const QRect outer = full->frameGeometry();
    const QRect inner = full->geometry();
    const QMargins margins(inner.left() - outer.left(), inner.top() - outer.top(),
                           outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const QSize marginSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect area = ScreenFit::availableArea(panel);
    if (area.isValid())
        ScreenFit::fitMinimum(full, ScreenFit::fittingArea(area).size() - marginSize);
    const QSizeF frameSize(ScreenFit::boundedSize(savedFullSize().toSize() + marginSize,
                                                  full->minimumSize() + marginSize,
                                                  ScreenFit::fittingArea(area)));
    const QRectF frame =
        PopOutWindowController::keepOnScreen(QRectF(QPointF(panel->geometry().topLeft()), frameSize));
    full->resize(frameSize.shrunkBy(QMarginsF(margins)).toSize());
    full->move(frame.topLeft().toPoint());
}

void StatusPopOut::morphToFull(QWidget *fullWindow, QWidget *panelWindow, quint64 number) {
    if (fullWindow->layout())
        fullWindow->layout()->activate();
    QPointer<QWidget> full(fullWindow);
    WindowMorph::morph(
        panelWindow, fullWindow, true, GhostGeometry::windowCornerRadius, growMs, growOvershoot,
        [this](QWidget *) { controller_->closeWindow(false); },
        [this, full, number] {
            if (!isCurrent(number))
                return;
            if (full) {
                full->show();
                full->raise();
                full->activateWindow();
            }
            endMorph(number);
        });
}
