/*
 * Shows short-lived windows beside the tray icon and takes them down again by timers. show looks
 * for the icon, retrying through a delayed call, and falls back to postNotice when windows cannot
 * be placed or the looks run out. Once it has the icon it builds the windows, adds them to
 * windows_ and schedules endHold, which leads to hide, at once or after an extra hold. A click on
 * the status bubble takes the shorter way through openFromBubble. Membership in windows_ is what
 * tells hide that a bubble is still up.
 */
#include "UI/MenuBar/LaunchBeacon.h"

#include "App/AppModel.h"
#include "App/MenuBar/LaunchBeaconLayout.h"
#include "Platform/PlatformWindowing.h"
#include "Platform/UserNotifier.h"
#include "QuorLog/Log.h"
#include "UI/MenuBar/BeaconBubble.h"
#include "UI/MenuBar/LaunchBubble.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PulseRing.h"
#include "UI/MenuBar/StatusBubble.h"
#include "UI/MenuBar/WindowAnimation.h"
#include "UI/MenuBar/WindowGhost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

void logApp(const QString &line) {
    Log::shared().info(QStringLiteral("app"), line);
}

// A frameless window that floats above the others, joins no window cycling and never activates.
QWidget *beaconWindow(QWidget *content, const QRectF &frame, bool takesClicks) {
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    if (!takesClicks)
        flags |= Qt::WindowTransparentForInput;
    auto *window = new QWidget(nullptr, flags);
    // Takes the content's name as it is now, so the content must be named before it comes here; a
    // launch bubble gives "beacon:LaunchBubble".
    window->setObjectName(QStringLiteral("beacon:") + content->objectName());
    // Without a compositor a translucent window stands on a black rectangle: the window is opaque
    // then and its content gives it its shape.
    const auto &windowing = MenuBarEnvironment::shared().windowing;
    if (windowing && windowing->canMakeTranslucent())
        window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    if (!takesClicks)
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(window);
    // No margins, so the content fills the window and the arrow position worked out for the frame
    // holds inside it.
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(window);
    layout->addWidget(content);
    window->setGeometry(frame.toRect());
    return window;
}

// The arrow goes on the edge facing the icon: a bubble to the right of it gets its arrow on the
// left, and one above it gets its arrow at the foot. The content's layout must already exist, as
// its margins move too.
void pointAtIcon(BeaconBubble *bubble, const LaunchBeaconLayout::Bubble &placed) {
    using Beside = LaunchBeaconLayout::Bubble::Beside;
    if (placed.beside == Beside::no)
        bubble->setPointsDown(!placed.below);
    else
        bubble->setPointsSideways(placed.beside == Beside::right, placed.arrowY);
}

bool isUnavailable(const AppModel &model, const SlotID &id) {
    const auto found = model.monitor().status().constFind(id);
    // A folder with no status entry yet does not count as unavailable.
    return found != model.monitor().status().cend() &&
           found->kind == FolderMonitor::Status::Kind::unavailable;
}

// Looks at all the folders in the settings, so a problem counts even when its folder is among
// those left out of the bubble.
bool anyFolderUnavailable(const AppModel &model) {
    const QList<SlotID> ids = model.settings().slotIDs();
    return std::any_of(ids.cbegin(), ids.cend(),
                       [&model](const SlotID &id) { return isUnavailable(model, id); });
}

// The folders the status bubble lists and how many are left out.
LaunchBeaconLayout::Rows bubbleRows(const AppModel &model) {
    const ArchiveSettings &settings = model.settings();
    return LaunchBeaconLayout::statusBubbleRows(
        settings.slotIDs(), [&settings](const SlotID &id) { return settings.slot(id).enabled; },
        [&model](const SlotID &id) { return isUnavailable(model, id); });
}

} // namespace

LaunchBeacon &LaunchBeacon::shared() {
    // The application object owns the beacon and deletes it, so the first call must come after
    // QApplication exists and none may follow its destruction.
    static LaunchBeacon *beacon = new LaunchBeacon(qApp);
    return *beacon;
}

QList<QWidget *> LaunchBeacon::windows() const {
    QList<QWidget *> list;
    for (const QPointer<QWidget> &window : windows_) {
        if (window)
            list << window;
    }
    return list;
}

bool LaunchBeacon::contains(QWidget *window) const {
    // Windows deleted elsewhere leave null entries in the list, so a null argument could match one
    // of them without the first test.
    return window && windows_.contains(QPointer<QWidget>(window));
}

void LaunchBeacon::postNotice(bool status) {
    const auto &notifier = MenuBarEnvironment::shared().notifier;
    AppModel *model = AppModel::current();
    QStringList lines;
    int leftOut = 0;
    bool anyUnavailable = false;
    // A plain launch, or a status notice with no model, goes out with no folder lines, none left
    // out and no problem.
    if (status && model) {
        const LaunchBeaconLayout::Rows rows = bubbleRows(*model);
        for (const SlotID &id : rows.rows)
            lines << model->folderMenuLine(id);
        leftOut = rows.leftOut;
        anyUnavailable = anyFolderUnavailable(*model);
    }
    const LaunchBeaconLayout::Notice notice =
        LaunchBeaconLayout::notice(status, lines, leftOut, anyUnavailable);
    if (notifier)
        notifier->post(noticeID, notice.title, notice.body);
}

// Each look for the icon is one call of this method. Nothing is created or added to windows_ until
// the icon is found, so a retry has nothing to undo.
void LaunchBeacon::show(bool status, int attempt) {
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    if (!environment.windowing || !environment.windowing->canPlaceWindows()) {
        logApp(QStringLiteral("launch beacon: a notification instead — this desktop cannot place windows"));
        postNotice(status);
        return;
    }
    std::optional<QRectF> item = WindowGhost::statusItemFrame();
    if (item) {
        QList<QRectF> frames;
        for (QScreen *screen : QGuiApplication::screens())
            frames << QRectF(screen->geometry());
        // A frame outside all the screens is treated as no frame at all and leads to another look.
        if (!LaunchBeaconLayout::itemIsOnScreen(*item, frames))
            item.reset();
    }
    if (!item) {
        // The count starts at 0, so the icon is looked for lastAttempt + 1 times before the
        // notification takes over.
        if (attempt >= LaunchBeaconLayout::lastAttempt) {
            logApp(QStringLiteral(
                "launch beacon: the tray never said where its icon is — a notification instead"));
            postNotice(status);
            return;
        }
        // The beacon is the context of the call, and the next attempt number travels in the
        // closure rather than in a member.
        environment.after(LaunchBeaconLayout::lookIntervalMs, this,
                          [this, status, attempt] { show(status, attempt + 1); });
        return;
    }
    const bool reduce = environment.reduceMotion();
    QPointer<QWidget> ring;
    // Only the plain launch has a ring; for the status bubble the pointer stays null, which hide
    // accepts.
    if (!status) {
        auto *pulse = new PulseRing(reduce);
        ring = beaconWindow(pulse, LaunchBeaconLayout::ringFrame(*item), false);
        ring->show();
        ring->raise();
        windows_.append(ring);
    }

    AppModel *model = AppModel::current();
    LaunchBeaconLayout::Rows rows;
    bool anyUnavailable = false;
    // Without a model the status bubble is still shown, with no rows, and its height is worked out
    // for that case.
    if (model) {
        anyUnavailable = anyFolderUnavailable(*model);
        rows = bubbleRows(*model);
    }
    const double width =
        status ? LaunchBeaconLayout::statusBubbleWidth : LaunchBeaconLayout::launchBubbleWidth;
    const double height = status ? LaunchBeaconLayout::statusBubbleHeight(int(rows.rows.size()), rows.leftOut,
                                                                          anyUnavailable, model != nullptr)
                                 : LaunchBeaconLayout::launchBubbleHeight;
    QList<LaunchBeaconLayout::Screen> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    const LaunchBeaconLayout::Bubble placed = LaunchBeaconLayout::bubbleFrame(*item, width, height, screens);

    QPointer<QWidget> bubble;
    if (status) {
        // The click handler needs the bubble's window, which is created only after the content
        // that holds the handler. The shared holder is filled once the window exists, and as a
        // QPointer it turns null if the window goes first.
        auto holder = std::make_shared<QPointer<QWidget>>();
        QPointer<LaunchBeacon> self(this);
        auto *content =
            new StatusBubble(model, rows.rows, rows.leftOut, anyUnavailable, placed.arrowX, [self, holder] {
                if (self)
                    self->openFromBubble(*holder);
            });
        // Done before the window is built, so the margins already leave room on the right side
        // when the content is laid out.
        pointAtIcon(content, placed);
        bubble = beaconWindow(content, placed.frame, true);
        *holder = bubble;
    } else {
        auto *content = new LaunchBubble(placed.arrowX);
        pointAtIcon(content, placed);
        bubble = beaconWindow(content, placed.frame, false);
    }
    windows_.append(bubble);
    // Made invisible before it is shown, or it would flash at full strength before the fade
    // begins.
    bubble->setWindowOpacity(0);
    bubble->show();
    bubble->raise();
    if (reduce)
        bubble->setWindowOpacity(1);
    else
        WindowAnimation::run({{bubble, std::nullopt, 1.0}}, LaunchBeaconLayout::fadeInMs, QEasingCurve(), {});
    const int hold = status ? LaunchBeaconLayout::statusHoldMs : LaunchBeaconLayout::launchHoldMs;
    // With reduced motion the time is 0, which makes hide remove the windows at once without an
    // animation.
    const int fade = reduce ? 0 : LaunchBeaconLayout::fadeOutMs;
    // The hold is counted from here, so it includes the fade in.
    environment.after(hold, this,
                      [this, status, bubble, ring, fade] { endHold(status, bubble, ring, fade); });
}

void LaunchBeacon::endHold(bool status, QWidget *bubble, QWidget *ring, int fadeMs) {
    AppModel *model = AppModel::current();
    // The folders are checked again when the hold ends, so one that became unavailable meanwhile
    // also earns the extra time. The second call goes straight to hide, so the hold is extended
    // once at most.
    if (status && model && anyFolderUnavailable(*model)) {
        QPointer<QWidget> heldBubble(bubble);
        QPointer<QWidget> heldRing(ring);
        MenuBarEnvironment::shared().after(
            LaunchBeaconLayout::problemExtraHoldMs, this,
            [this, heldBubble, heldRing, fadeMs] { hide(heldBubble, heldRing, fadeMs); });
        return;
    }
    hide(bubble, ring, fadeMs);
}

void LaunchBeacon::hide(QWidget *bubble, QWidget *ring, int durationMs) {
    // A bubble already taken down, for example by a click before its hold ended, makes the later
    // timer's call end here.
    if (!contains(bubble))
        return;
    QPointer<QWidget> heldBubble(bubble);
    QPointer<QWidget> heldRing(ring);
    // Used both at once and as the end of the fade. The pointers are guarded because the windows
    // may be deleted while the fade runs.
    const auto done = [this, heldBubble, heldRing] {
        for (const QPointer<QWidget> &window : {heldBubble, heldRing}) {
            if (!window)
                continue;
            windows_.removeAll(window);
            window->hide();
            // Deletion waits for the event loop, so code still running in one of the window's
            // handlers does not lose it underneath.
            window->deleteLater();
        }
        // Clears out entries whose windows were deleted elsewhere.
        windows_.removeAll(QPointer<QWidget>());
    };
    if (durationMs <= 0) {
        done();
        return;
    }
    QList<WindowAnimation::Step> steps{{bubble, std::nullopt, 0.0}};
    if (ring)
        steps.append({ring, std::nullopt, 0.0});
    WindowAnimation::run(steps, durationMs, QEasingCurve(), done);
}

// Opens the full window without waiting for the fade, and does so even when the bubble is no
// longer listed.
void LaunchBeacon::openFromBubble(QWidget *bubble) {
    if (contains(bubble))
        hide(bubble, nullptr, LaunchBeaconLayout::clickFadeMs);
    const MenuBarEnvironment &environment = MenuBarEnvironment::shared();
    if (environment.showFullWindow)
        environment.showFullWindow();
}
