/*
 * Shows one photo on a black stage, with a header for paging and closing above it and an info
 * drawer below. The stage and the drawer turn mouse, wheel and gesture events into calls on the
 * view's state_, and the view then places its widgets from that state. Paging only runs the
 * owner's callback; the photo changes when setInputs brings a different currentIndex, which resets
 * the zoom and swaps the preview widget. Owner callbacks can therefore re-enter the view, and
 * several steps below are ordered with that in mind.
 */
#include "QuorUIKit/PhotoDetailView.h"

#include "QuorUIKit/PhotoInfoList.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Widget geometry is in ints: a zoomed frame far beyond any screen is held at a size that still fits.
QRect toWidgetRect(const QRectF &r) {
    // Non-finite numbers become 0, because converting them, or values beyond the int range, to int
    // is undefined.
    const auto c = [](double v) { return std::isfinite(v) ? std::clamp(v, -1.0e6, 1.0e6) : 0.0; };
    return QRectF(c(r.x()), c(r.y()), c(r.width()), c(r.height())).toAlignedRect();
}

} // namespace

// The black stage: zoom, pan and swipe.
class PhotoDetailStage : public QWidget {
public:
    explicit PhotoDetailStage(PhotoDetailView *view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_AcceptTouchEvents, false);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setObjectName(QStringLiteral("stage"));
    }

protected:
    // The preview, badge and reset button are in no layout, so a new stage size has to place them
    // again.
    void resizeEvent(QResizeEvent *) override { view_->layoutStage(); }

    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return;
        pressAt_ = event->position();
        dragging_ = false;
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        if (!pressAt_)
            return;
        const QPointF t = event->position() - *pressAt_;
        // The threshold only guards the start of a drag. Once dragging_ is set, moving back near
        // the press point still pans.
        if (!dragging_ && std::hypot(t.x(), t.y()) < PhotoDetailState::dragMinimumDistance)
            return;
        dragging_ = true;
        // The translation is measured from the press and not from the last move, as panChanged
        // adds it to the committed offset. When unzoomed, panChanged ignores it.
        view_->state_.panChanged(t);
        view_->layoutStage();
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!pressAt_)
            return;
        const QPointF t = event->position() - *pressAt_;
        pressAt_.reset();
        if (!dragging_)
            return;
        dragging_ = false;
        // Panning and paging exclude each other: panChanged moves the photo only above scale 1,
        // and swipeEnded returns none there. So a long drag on a zoomed photo never pages.
        view_->state_.panEnded();
        const bool forwardBefore = view_->state_.goingForward;
        switch (view_->state_.swipeEnded(t, view_->inputs_.canGoPrevious, view_->inputs_.canGoNext)) {
        case PhotoDetailState::Page::next:
            PhotoDetailView::runOwnersCallback(view_->inputs_.onNext);
            break;
        case PhotoDetailState::Page::previous:
            PhotoDetailView::runOwnersCallback(view_->inputs_.onPrevious);
            break;
        case PhotoDetailState::Page::none:
            view_->state_.goingForward = forwardBefore;
            break;
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *) override {
        // Forgetting the press makes the release that follows a double click do nothing.
        pressAt_.reset();
        view_->state_.toggleZoom();
        view_->layoutStage();
    }
    void wheelEvent(QWheelEvent *event) override {
        if (!(event->modifiers() & Qt::ControlModifier)) {
            // An ignored wheel event goes on to the parent widget.
            event->ignore();
            return;
        }
        // One wheel step is one short pinch.
        const double steps = event->angleDelta().y() / 120.0;
        // A step of 120 zooms by 1.1, a half step of 60 by about 1.049, and -120 by about 0.909.
        view_->state_.pinchChanged(std::pow(1.1, steps));
        // Ending the pinch at once makes the new scale the base for the next wheel event. Zooming
        // out below 1 snaps back to 1 here and clears the pan.
        view_->state_.pinchEnded();
        view_->layoutStage();
        event->accept();
    }
    bool event(QEvent *event) override {
        if (event->type() == QEvent::NativeGesture) {
            auto *gesture = static_cast<QNativeGestureEvent *>(event);
            switch (gesture->gestureType()) {
            case Qt::BeginNativeGesture:
                magnification_ = 1;
                break;
            case Qt::ZoomNativeGesture:
                // Each event carries only its own change, while pinchChanged expects the factor
                // since the start: two events of 0.1 give 1.1 and then 1.21.
                magnification_ *= 1 + gesture->value();
                view_->state_.pinchChanged(magnification_);
                view_->layoutStage();
                break;
            case Qt::EndNativeGesture:
                view_->state_.pinchEnded();
                view_->layoutStage();
                break;
            case Qt::SmartZoomNativeGesture:
                view_->state_.toggleZoom();
                view_->layoutStage();
                break;
            default:
                break;
            }
            return true;
        }
        return QWidget::event(event);
    }

private:
    PhotoDetailView *view_;
    // Set from a left press until its release or a double click; empty means moves and releases
    // are ignored.
    std::optional<QPointF> pressAt_;
    bool dragging_ = false;
    double magnification_ = 1;
};

// The info drawer: a grab handle and the info list; a click toggles it, a drag opens or closes it.
class PhotoDetailDrawer : public QWidget {
public:
    explicit PhotoDetailDrawer(PhotoDetailView *view) : QWidget(view), view_(view) {
        setObjectName(QStringLiteral("infoDrawer"));
        animation_.setDuration(250);
        // This curve runs past its end value before settling, so the height briefly overshoots.
        // The handler below keeps it from going negative.
        animation_.setEasingCurve(QEasingCurve::OutBack);
        connect(&animation_, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &v) { setFixedHeight(std::max(0, v.toInt())); });
    }
    void showHeight(double target, bool animated) {
        // A running animation would otherwise overwrite a height set directly.
        animation_.stop();
        if (!animated) {
            setFixedHeight(int(target));
            return;
        }
        // Starting from the current height lets a drawer reversed halfway turn back without a
        // jump.
        animation_.setStartValue(height());
        animation_.setEndValue(int(target));
        animation_.start();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Window);
        fill.setAlphaF(0.92f);
        painter.fillRect(rect(), fill);
        QColor handle = palette().color(QPalette::PlaceholderText);
        handle.setAlphaF(0.5f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(handle);
        painter.drawRoundedRect(QRectF(width() / 2.0 - 18, 8, 36, 5), 2.5, 2.5);
    }
    void mousePressEvent(QMouseEvent *event) override { pressAt_ = event->position(); }
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (!pressAt_)
            return;
        const QPointF t = event->position() - *pressAt_;
        pressAt_.reset();
        const bool before = view_->state_.drawerExpanded;
        // Under 10 points counts as a click. A longer drag needs more than 40 points vertically,
        // so one of 30 changes nothing.
        if (std::hypot(t.x(), t.y()) >= PhotoDetailState::dragMinimumDistance)
            view_->state_.drawerDragEnded(t.y());
        else
            view_->state_.toggleDrawer();
        // The state is already updated here; setDrawerExpanded brings the info list and the
        // drawer's height in line with it.
        if (view_->state_.drawerExpanded != before)
            view_->setDrawerExpanded(view_->state_.drawerExpanded);
    }

private:
    PhotoDetailView *view_;
    std::optional<QPointF> pressAt_;
    QVariantAnimation animation_;
};

PhotoDetailView::PhotoDetailView(Inputs inputs, bool drawerInitiallyExpanded, QWidget *parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
    state_.drawerExpanded = drawerInitiallyExpanded;
    setMinimumSize(420, 480);
    setFocusPolicy(Qt::StrongFocus);
    // Closes the surrounding window unless setDismissAction replaces it.
    dismiss_ = [this] {
        if (window())
            window()->close();
    };

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("header"));
    auto *bar = new QHBoxLayout(header_);
    bar->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 10,
                            style()->pixelMetric(QStyle::PM_LayoutRightMargin), 10);
    const auto arrow = [this](const char *name, const char *symbol, QStyle::StandardPixmap icon) {
        auto *button = new QToolButton(header_);
        button->setObjectName(QLatin1String(name));
        button->setProperty("symbol", QLatin1String(symbol));
        button->setIcon(style()->standardIcon(icon));
        button->setAutoRaise(true);
        button->setFixedSize(44, 44);
        // Without focus on the buttons, the arrow keys stay with the view, where keyPressEvent
        // uses them for paging.
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    previousButton_ = arrow("previousButton", "chevron.left", QStyle::SP_ArrowLeft);
    nextButton_ = arrow("nextButton", "chevron.right", QStyle::SP_ArrowRight);
    counter_ = new QLabel(header_);
    counter_->setObjectName(QStringLiteral("counter"));
    counter_->setTextFormat(Qt::PlainText);
    counter_->setForegroundRole(QPalette::PlaceholderText);
    doneButton_ = new QPushButton(QCoreApplication::translate("PhotoDetailView", "Done"), header_);
    doneButton_->setObjectName(QStringLiteral("doneButton"));
    doneButton_->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(previousButton_);
    bar->addWidget(counter_);
    bar->addWidget(nextButton_);
    bar->addStretch(1);
    bar->addWidget(doneButton_);
    connect(previousButton_, &QToolButton::clicked, this, &PhotoDetailView::goPrevious);
    connect(nextButton_, &QToolButton::clicked, this, &PhotoDetailView::goNext);
    connect(doneButton_, &QPushButton::clicked, this, &PhotoDetailView::dismiss);
    // The shortcut covers Escape while a child such as the info list has the focus.
    auto *cancel =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QShortcut::activated, this, &PhotoDetailView::dismiss);
    root->addWidget(header_);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    stage_ = new PhotoDetailStage(this);
    stage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    resetButton_ = new QToolButton(stage_);
    resetButton_->setObjectName(QStringLiteral("resetZoomButton"));
    resetButton_->setProperty("symbol", QStringLiteral("arrow.counterclockwise"));
    resetButton_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    resetButton_->setFixedSize(40, 40);
    resetButton_->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(0,0,0,153); border-radius: 20px; }"));
    resetButton_->setFocusPolicy(Qt::NoFocus);
    connect(resetButton_, &QToolButton::clicked, this, [this] {
        state_.resetZoom();
        layoutStage();
    });
    rawBadge_ = new QLabel(QCoreApplication::translate("PhotoDetailView", "RAW"), stage_);
    rawBadge_->setObjectName(QStringLiteral("rawBadge"));
    // Lets a drag or double click that begins on the badge reach the stage.
    rawBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    rawBadge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: orange; font-weight: bold; "
                                            "padding: 4px 8px; border-radius: 9px; }"));
    root->addWidget(stage_, 1);

    drawer_ = new PhotoDetailDrawer(this);
    auto *drawerLayout = new QVBoxLayout(drawer_);
    // The top margin of 19 leaves room for the handle, which paintEvent draws from y 8 to 13.
    drawerLayout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 19,
                                     style()->pixelMetric(QStyle::PM_LayoutRightMargin), 8);
    infoScroll_ = new QScrollArea(drawer_);
    infoScroll_->setObjectName(QStringLiteral("infoScroll"));
    infoScroll_->setWidgetResizable(true);
    infoScroll_->setFrameShape(QFrame::NoFrame);
    infoScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    drawerLayout->addWidget(infoScroll_);
    root->addWidget(drawer_);
    drawer_->showHeight(state_.drawerHeight(), false);
    infoScroll_->setVisible(state_.drawerExpanded);

    // Passing true builds the first preview. It does not slide in, as there is no old one to
    // replace.
    applyInputs(true);
}

// Retired previews have no parent, so Qt's deletion of child widgets would miss them. A QPointer
// whose widget is already gone yields null, and deleting null does nothing.
PhotoDetailView::~PhotoDetailView() {
    // Those the event loop has not reached yet go with the view.
    for (const QPointer<QWidget> &retired : std::as_const(retiredPreviews_))
        delete retired.data();
}

QString PhotoDetailView::counterText(qint64 displayNumber, qint64 totalCount) {
    // The translation keeps its placeholders as literal text, so they are replaced by hand from
    // left to right: 3 and 12 give "3 of 12". A missing placeholder is skipped.
    QString text = QCoreApplication::translate("PhotoDetailView", "%lld of %lld");
    const qsizetype first = text.indexOf(QLatin1String("%lld"));
    if (first >= 0)
        text.replace(first, 4, QString::number(displayNumber));
    const qsizetype second = text.indexOf(QLatin1String("%lld"));
    if (second >= 0)
        text.replace(second, 4, QString::number(totalCount));
    return text;
}

void PhotoDetailView::setInputs(Inputs inputs) {
    // Compared before the move below overwrites the old inputs. The index alone identifies the
    // photo: a new preview factory under the same index takes effect only through rebuildPreview.
    const bool photoChanged = inputs.currentIndex != inputs_.currentIndex;
    inputs_ = std::move(inputs);
    if (photoChanged)
        state_.resetZoom();
    applyInputs(photoChanged);
}

void PhotoDetailView::applyInputs(bool photoChanged) {
    const bool paging = inputs_.totalCount > 0;
    previousButton_->setVisible(paging);
    counter_->setVisible(paging);
    nextButton_->setVisible(paging);
    previousButton_->setEnabled(inputs_.canGoPrevious);
    nextButton_->setEnabled(inputs_.canGoNext);
    // Without a display number the zero-based index is shown plus one, so index 4 reads as 5.
    counter_->setText(
        counterText(inputs_.displayNumber.value_or(inputs_.currentIndex + 1), inputs_.totalCount));
    rawBadge_->setVisible(inputs_.info.isRaw);

    // takeWidget hands ownership back to the caller, so the old list has to be deleted here.
    delete infoScroll_->takeWidget();
    infoScroll_->setWidget(new PhotoInfoListView(inputs_.info));

    if (photoChanged)
        replacePreview(true);
    else
        layoutStage();
}

void PhotoDetailView::rebuildPreview() {
    replacePreview(false);
}

// Installs the new preview before retiring the old one. With no factory, or one that returns null,
// the stage is left without a preview.
void PhotoDetailView::replacePreview(bool slide) {
    QWidget *old = preview_;
    QWidget *fresh = inputs_.preview ? inputs_.preview() : nullptr;
    if (fresh) {
        fresh->setParent(stage_);
        if (fresh->objectName().isEmpty())
            fresh->setObjectName(QStringLiteral("preview"));
        // Mouse events have to fall through to the stage, which does the panning, paging and
        // zooming.
        fresh->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Puts the preview beneath the badge and the reset button, which share its parent.
        fresh->lower();
        fresh->show();
    }
    preview_ = fresh;
    // Has to come before the slide, which takes the position set here as its end point.
    layoutStage();
    if (slide && old && fresh && isVisible()) {
        // The new photo slides in from the side the user paged towards.
        const QPoint target = fresh->pos();
        // Going forward on a stage 800 wide, the photo starts 800 to the right of its place; going
        // back, 800 to the left.
        const int shift = stage_->width() * (state_.goingForward ? 1 : -1);
        // The animation is a child of the preview it moves, so it goes too if that preview is
        // deleted midway.
        auto *animation = new QPropertyAnimation(fresh, "pos", fresh);
        animation->setDuration(280);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(target + QPoint(shift, 0));
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (old) {
        // The old photo's widget is the owner's and may be the sender of what led here: it goes from
        // the event loop, out of the view's children at once.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
        // Dropping entries already deleted keeps the list from growing with every page.
        retiredPreviews_.removeIf([](const QPointer<QWidget> &retired) { return retired.isNull(); });
        retiredPreviews_ << old;
    }
}

// Brings the stage's widgets in line with state_, which notifies nobody by itself, so code that
// changes the zoom or pan has to call this afterwards.
void PhotoDetailView::layoutStage() {
    const QSizeF stage = stage_->size();
    if (preview_)
        preview_->setGeometry(toWidgetRect(state_.previewRect(stage)));
    resetButton_->setVisible(state_.isZoomed());
    resetButton_->move(stage_->width() - resetButton_->width() - 12,
                       stage_->height() - resetButton_->height() - 12);
    // The badge is in no layout, so it has to size itself to its text.
    rawBadge_->adjustSize();
    // The 8 points are the padding inside the badge's frame, so an origin of (16, 116) puts the
    // label at (24, 124). The 1 by 1 size only serves the conversion to ints. The origin ignores
    // zoom and pan, so the badge stays put while the photo moves.
    rawBadge_->move(
        toWidgetRect(QRectF(PhotoDetailState::rawBadgeOrigin(stage, inputs_.info.dimensions) + QPointF(8, 8),
                            QSizeF(1, 1)))
            .topLeft());
    rawBadge_->raise();
    resetButton_->raise();
}

void PhotoDetailView::setDrawerExpanded(bool expanded) {
    // Set first, because drawerHeight below reads it. The height is animated only while the view
    // is visible.
    state_.drawerExpanded = expanded;
    infoScroll_->setVisible(expanded);
    drawer_->showHeight(state_.drawerHeight(), isVisible());
}

void PhotoDetailView::setDismissAction(std::function<void()> dismiss) {
    dismiss_ = std::move(dismiss);
}

void PhotoDetailView::runOwnersCallback(const std::function<void()> &callback) {
    // The owner may answer with new inputs (or a new dismiss action) from inside the callback, which
    // replaces the one running: a copy runs instead.
    if (const std::function<void()> copy = callback)
        copy();
}

// The direction comes before the callback, as the owner may call setInputs from inside it and the
// slide reads goingForward then. Neither this nor goNext checks whether paging is allowed: the
// disabled buttons and keyPressEvent do that.
void PhotoDetailView::goPrevious() {
    state_.willGoPrevious();
    runOwnersCallback(inputs_.onPrevious);
}

void PhotoDetailView::goNext() {
    state_.willGoNext();
    runOwnersCallback(inputs_.onNext);
}

void PhotoDetailView::dismiss() {
    runOwnersCallback(dismiss_);
}

void PhotoDetailView::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
        // When paging is not allowed, the key goes to the base class like any unhandled one.
        if (!inputs_.canGoPrevious)
            break;
        goPrevious();
        event->accept();
        return;
    case Qt::Key_Right:
        if (!inputs_.canGoNext)
            break;
        goNext();
        event->accept();
        return;
    case Qt::Key_Escape:
        dismiss();
        event->accept();
        return;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void PhotoDetailView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Only the first show claims the focus, so hiding and showing the view again does not pull its
    // window forward.
    if (adjustedWindow_)
        return;
    adjustedWindow_ = true;
    // Once inside its window: bring that window to the front and give the view the keys.
    QTimer::singleShot(0, this, [this] {
        if (QWidget *w = window()) {
            w->activateWindow();
            setFocus();
        }
    });
}
