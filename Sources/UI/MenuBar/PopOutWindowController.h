#pragma once

#include "App/MenuBar/PopOutGeometry.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class PopOutEventFilter;
class PopOutRoot;
class UserDefaults;

// Owns the panel-size window ("popout"): builds it, sizes and places it, keeps its width, height,
// place and keep-on-top choice in the defaults, opens it (flying out of the tray icon's panel),
// lets the panel be torn off into it, moves it by its title strip (back into the panel when
// dropped at the tray icon), and closes it with a genie into the tray icon.
//
// The window has two looks: the window look with its own close button and the header kept clear
// of it, and the panel look, exactly like the tray icon's panel, while the panel is being torn off
// or the window is dragged back to the tray icon.
//
// The title-strip drag and the edge resize are state machines fed by mouse events (by
// PopOutEventFilter; no event loop of their own): they end on release, and also when the mouse grab,
// the activation or the focus is lost. Main thread.
class PopOutWindowController : public QObject {
    Q_OBJECT
public:
    using ContentBuilder = std::function<QWidget *()>;

    PopOutWindowController(QString title, double width, QString autosaveKey, double dropDistance,
                           double snapDistance, std::function<bool()> skipAnimation, ContentBuilder content,
                           QObject *parent = nullptr);
    ~PopOutWindowController() override;

    // State.
    bool isPanelLook() const { return isPanelLook_; }
    double windowLook() const { return windowLook_; }
    bool isOpen() const { return isOpen_; }
    bool keepOnTop() const { return keepOnTop_; }
    void setKeepOnTop(bool on);
    double contentWidth() const { return contentWidth_; }
    // The width the content is laid out at in the window: the window's own where the window manager
    // decides its size, the content width otherwise.
    double laidOutWidth() const;
    // Whether the window manager has given the shown window a size of its own (a tiling one does):
    // from then until the window hides, the window is drawn at that size and never resized back.
    bool isSizedByWindowManager() const { return sizedByWindowManager_; }
    std::optional<double> userHeight() const { return userHeight_; }
    double contentHeight() const { return contentHeight_; }
    bool pendingPopBack() const { return pendingPopBack_; }
    bool isDragging() const { return drag_ != Drag::none; }
    bool isLiveResizing() const { return drag_ == Drag::resize; }
    bool isMovingWindow() const { return drag_ == Drag::title; }
    const QString &title() const { return title_; }
    QWidget *window() const;
    PopOutRoot *root() const { return root_; }
    QWidget *content() const;

    void setTrailingClickWidth(double width) { trailingClickWidth_ = width; }
    void setClosePressed(std::function<void()> action) { closePressed_ = std::move(action); }
    void notifyClosePressed() {
        if (closePressed_)
            closePressed_();
    }
    // Told after the user resized the window or reset its size: the size, and whether it is the
    // natural size again.
    void setResized(std::function<void(const QSizeF &, bool natural)> action) {
        resized_ = std::move(action);
    }

    // Showing and placing.
    void popOut(QWidget *source = nullptr);
    void present(QWidget *window);
    QWidget *makeWindow();
    void setPanelLook(bool panelLook, bool animated);
    QSizeF fittingSize();
    QRectF initialFrame(const std::optional<QRectF> &source, const QSizeF &size) const;
    static QRectF keepOnScreen(const QRectF &frame);
    void saveTopLeft();
    std::optional<QPointF> savedTopLeft() const;
    void applyContentHeight(double height);
    void resetSize();
    void setSubtitle(const std::optional<QString> &subtitle);
    PopOutGeometry::HeaderInset headerInset() const;
    QPointF closeButtonCentre() const;

    // Closing.
    void closeWindow(bool genie);
    // The window is about to close, by any means.
    void closeWithGenie(QWidget *window);
    // The window's size changed: by a call of ours, or (spontaneous) by the window manager.
    void windowResized(const QSize &size, bool spontaneous);
    void windowHidden();

    // The tray icon's panel torn off by its header.
    void tearOffDragChanged(const QPointF &global);
    void tearOffDragEnded();
    void restorePanelAlpha(QWidget *panel, int attempt);

    // The interplay with the tray icon's panel: a panel that shows while the window is open (or
    // was dropped at the tray icon) takes the window back into it.
    void installPopBack();
    bool isPopBackInstalled() const { return popBackInstalled_; }
    void panelDidShow(QWidget *panel);
    void popBack(QWidget *panel);
    // A mouse press in the window: the title strip's drag or double click, or an edge's resize.
    // True when handled.
    bool handleMousePress(QWidget *window, const QPointF &local, const QPointF &global, int clickCount);
    void handleMouseMove(const QPointF &global);
    void handleMouseRelease();
    // Ends a drag whose release will not come (the grab, activation or focus went elsewhere).
    void abandonDrag();

private:
    enum class Drag { none, title, resize };

    // Installs the application-wide filter that feeds the drags their mouse events, once.
    void watchEvents();
    void animateOpen(QWidget *window, const QRectF &source, const QRectF &target);
    void setContentWidth(double width);
    void saveSize();
    void trackLiveWidth();
    void applyLook();
    void finishTitleDrag(bool released);
    QVariant stored(const QString &suffix) const;
    void store(const QString &suffix, const QVariant &value);

    bool isPanelLook_ = false;
    double windowLook_ = 1;
    bool isOpen_ = false;
    bool keepOnTop_ = false;
    QString title_;
    double width_;
    double contentWidth_;
    std::optional<double> userHeight_;
    double resizeStartHeight_ = 0;
    QString autosaveKey_;
    double dropDistance_;
    double snapDistance_;
    std::function<bool()> skipAnimation_;
    ContentBuilder makeContent_;
    QPointer<QWidget> window_;
    PopOutRoot *root_ = nullptr;
    PopOutEventFilter *eventFilter_ = nullptr;
    bool popBackInstalled_ = false;
    bool suppressGenie_ = false;
    bool pendingPopBack_ = false;
    double contentHeight_ = 0;
    std::optional<QString> lastSubtitle_;
    QPointer<QWidget> tearPanel_;
    QPointF grab_;
    double trailingClickWidth_ = 0;
    std::function<void()> closePressed_;
    std::function<void(const QSizeF &, bool)> resized_;
    double tearStartTop_ = 0;

    bool sizedByWindowManager_ = false;
    // The sizes last asked for, newest last: the window manager's answers to them may come late, after
    // a later one was asked.
    QList<QSize> askedSizes_;

    QPointer<QObject> lookFade_;
    Drag drag_ = Drag::none;
    bool lastNear_ = false;
    Qt::Edges resizeEdges_;
    QRectF resizeStartFrame_;
    QPointF resizeStartPoint_;
};
