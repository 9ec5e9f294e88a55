/*
 * Lays out a small window's frame around content and actions handed in by the caller, and turns
 * mouse events on its header into a press, a drag and a release. The event filter feeds
 * headerPressed, headerMoved and headerReleased, which report to the headerDrag callbacks and
 * switch the pressed state. Changes of inset, width or pressed state all end in applyInsets, which
 * recomputes the margins, the fixed width, the subtitle's row and the overlays. The round button
 * and the tear line lie outside the layouts, so they are placed by hand after each such change and
 * on every resize.
 */
#include "UI/MenuBar/MenuBarPanel.h"

#include "UI/Common/ElidedLabel.h"
#include "UI/Common/HoverCircleButtonStyle.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"
#include "UI/MenuBar/MenuBarEnvironment.h"
#include "UI/MenuBar/PanelStyle.h"
#include "UI/MenuBar/TearLine.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// A plain frame draws its line in the WindowText colour, so the separator tint is set through the
// palette.
QFrame *divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(QStringLiteral("divider"));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Tints::separator(palette));
    line->setPalette(palette);
    return line;
}

} // namespace

// The argument has been moved into config_, so the body reads the member and not `config`. The
// subtitle and the insets come last, because they use the header, the tear line and the outer
// layout built before them.
MenuBarPanel::MenuBarPanel(Config config, QWidget *content, QWidget *actions, QWidget *parent)
    : QWidget(parent), config_(std::move(config)), content_(content), actions_(actions) {
    setObjectName(QStringLiteral("MenuBarPanel"));
    outer_ = new QVBoxLayout(this);
    outer_->setSpacing(10);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("panelHeader"));
    auto *headerLines = new QVBoxLayout(header_);
    headerLines->setContentsMargins(0, 0, 0, 0);
    headerLines->setSpacing(2);
    headerRow_ = new QHBoxLayout();
    headerRow_->setContentsMargins(0, 0, 0, 0);
    headerLines->addLayout(headerRow_);
    secondHeaderRow_ = new QHBoxLayout();
    secondHeaderRow_->setContentsMargins(0, 0, 0, 0);
    // The leading stretch pushes a subtitle placed in this row to the trailing edge, where it also
    // stands in the first row.
    secondHeaderRow_->addStretch(1);
    headerLines->addLayout(secondHeaderRow_);
    title_ = PanelStyle::label(config_.title, header_);
    title_->setObjectName(QStringLiteral("panelTitle"));
    PanelStyle::headline(title_);
    headerRow_->addWidget(title_, 0, Qt::AlignBaseline);
    if (config_.titleNote) {
        auto *note = new ElidedLabel(*config_.titleNote, header_);
        note->setElideMode(Qt::ElideRight);
        note->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        note_ = note;
        note_->setObjectName(QStringLiteral("panelTitleNote"));
        PanelStyle::caption2(note_);
        Tints::setTextColor(note_, Tints::tertiary(note_->palette()));
        note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (config_.titleNoteHelp)
            PlainText::setToolTip(note_, *config_.titleNoteHelp);
        headerRow_->addWidget(note_, 0, Qt::AlignBaseline);
    }
    headerRow_->addStretch(1);
    // The least gap before the subtitle; subtitleFitsBesideTitle counts the same 6.
    headerRow_->addSpacing(6);
    subtitle_ = PanelStyle::label(QString(), header_);
    subtitle_->setObjectName(QStringLiteral("panelSubtitle"));
    PanelStyle::caption(subtitle_);
    headerRow_->addWidget(subtitle_, 0, Qt::AlignBaseline);
    if (config_.headerDrag)
        header_->setToolTip(dragHelp);
    // The header has no class of its own, so its mouse events are handled in this panel's
    // eventFilter.
    header_->installEventFilter(this);
    outer_->addWidget(header_);
    outer_->addWidget(divider(this));

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("panelBody"));
    auto *bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(10);
    content_->setParent(body_);
    bodyColumn->addWidget(content_, 1);
    bodyColumn->addWidget(divider(body_));
    actions_->setParent(body_);
    bodyColumn->addWidget(actions_);
    if (config_.footnote) {
        footnote_ = PanelStyle::label(*config_.footnote, body_);
        footnote_->setObjectName(QStringLiteral("panelFootnote"));
        PanelStyle::caption2(footnote_);
        Tints::setTextColor(footnote_, Tints::tertiary(footnote_->palette()));
        footnote_->setAlignment(Qt::AlignHCenter);
        footnote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Takes 4 off the column's spacing of 10, which leaves 6 between the buttons and the
        // footnote.
        bodyColumn->addSpacing(-4);
        bodyColumn->addWidget(footnote_);
    }
    if (config_.maxContentWidth) {
        body_->setMaximumWidth(int(*config_.maxContentWidth));
        // Wider than the body may grow (a window a tiling window manager puts in a whole tile), it
        // stands in the middle rather than in a column at the left.
        auto *centred = new QHBoxLayout;
        centred->setContentsMargins(0, 0, 0, 0);
        // The body has stretch 1 against 0 at the sides, so it takes all the width up to its
        // maximum, and only the rest is shared out beside it.
        centred->addStretch(0);
        centred->addWidget(body_, 1);
        centred->addStretch(0);
        outer_->addLayout(centred, 1);
    } else {
        outer_->addWidget(body_, 1);
    }

    if (config_.headerButton) {
        // A child of the panel and not of the header, so a click on it does not start a header
        // press; placeOverlays positions it.
        headerButton_ = new HoverCircleBody(config_.headerButton->systemImage,
                                            HoverCircleButtonStyle{22, Tints::primary(palette())}, this);
        headerButton_->setObjectName(QStringLiteral("headerButton"));
        headerButton_->setToolTip(config_.headerButton->help);
        headerButton_->setAccessibleName(config_.headerButton->help);
        connect(headerButton_, &QAbstractButton::clicked, this, [this] {
            if (config_.headerButton && config_.headerButton->action)
                config_.headerButton->action();
        });
    }
    tearLine_ = new TearLine(this);
    tearLine_->hide();

    setSubtitle(config_.subtitle, config_.subtitleTint, config_.subtitleHelp);
    applyInsets();
}

// The override cursor belongs to the whole application, so it would outlive a panel destroyed in
// mid-press.
MenuBarPanel::~MenuBarPanel() {
    // The closed hand is on the cursor exactly while the header is held.
    if (pressed_)
        QGuiApplication::restoreOverrideCursor();
}

// Keeps the values in config_ and then chooses the row again, since a new text may no longer fit.
// A missing text hides the label, while an empty one leaves it showing.
void MenuBarPanel::setSubtitle(const std::optional<QString> &text, const std::optional<PanelTint> &tint,
                               const std::optional<QString> &help) {
    config_.subtitle = text;
    config_.subtitleTint = tint;
    config_.subtitleHelp = help;
    subtitle_->setText(text.value_or(QString()));
    subtitle_->setVisible(text.has_value());
    Tints::setTextColor(subtitle_, PanelStyle::color(tint.value_or(PanelTint::secondary), palette()));
    PlainText::setToolTip(subtitle_, help.value_or(QString()));
    placeSubtitle();
}

// The 28 is the two side margins of 14, and the 24 is the room applyInsets keeps for the round
// button. At a width of 340 with no leading inset this gives 312, or 288 with a button.
int MenuBarPanel::headerWidth() const {
    const int trailing = config_.headerButton ? 24 : 0;
    return int(widthOverride_.value_or(config_.width)) - 28 - int(std::max(0.0, inset_.leading)) - trailing;
}

bool MenuBarPanel::subtitleFitsBesideTitle() const {
    // A hidden subtitle takes no room, unless a widest one is announced, for which the place is
    // worked out in advance.
    if (subtitle_->isHidden() && !config_.widestSubtitle)
        return true;
    // A layout may report a negative spacing when its style gives no single value; that counts as
    // none.
    const int spacing = std::max(headerRow_->spacing(), 0);
    int subtitleWidth = subtitle_->sizeHint().width();
    if (config_.widestSubtitle) {
        // Measured as the label sizes its text, for the text it shows and the widest it may show.
        const auto labelWidth = [this](const QString &text) {
            const QMargins margins = subtitle_->contentsMargins();
            return subtitle_->fontMetrics().boundingRect(QRect(), Qt::TextSingleLine, text).width() +
                   margins.left() + margins.right() + 2 * subtitle_->margin();
        };
        subtitleWidth = std::max(labelWidth(subtitle_->text()), labelWidth(*config_.widestSubtitle));
    }
    // With a title of 90, a note of 60, a subtitle of 130 and a spacing of 2, this comes to 90 + 6
    // + 130 + 6 + 60 = 292, which fits in 312 but not in the 288 left beside a button.
    int needed = title_->sizeHint().width() + 6 + subtitleWidth + 3 * spacing;
    if (note_)
        needed += note_->sizeHint().width();
    return needed <= headerWidth();
}

void MenuBarPanel::placeSubtitle() {
    // Where title, note and subtitle do not fit one line, the subtitle takes a line of its own
    // under them rather than cutting the note (the version a person reads out to support).
    QBoxLayout *wanted = subtitleFitsBesideTitle() ? headerRow_ : secondHeaderRow_;
    // On a line of its own for the widest subtitle, the label holds that line open while hidden.
    QSizePolicy policy = subtitle_->sizePolicy();
    // The policy and the minimum height are set before the early return below, so they are brought
    // up to date even when the label stays in its row.
    policy.setRetainSizeWhenHidden(wanted == secondHeaderRow_ && config_.widestSubtitle.has_value());
    subtitle_->setSizePolicy(policy);
    if (config_.widestSubtitle) {
        // An empty label is a pixel lower than one with text.
        const QMargins margins = subtitle_->contentsMargins();
        subtitle_->setMinimumHeight(
            subtitle_->fontMetrics()
                .boundingRect(0, 0, 2000, 2000, Qt::TextSingleLine, *config_.widestSubtitle)
                .height() +
            margins.top() + margins.bottom() + 2 * subtitle_->margin());
    }
    // The label must sit in one row only, so it leaves the other before it is added here.
    if (wanted->indexOf(subtitle_) >= 0)
        return;
    (wanted == headerRow_ ? secondHeaderRow_ : headerRow_)->removeWidget(subtitle_);
    wanted->addWidget(subtitle_, 0, Qt::AlignBaseline);
}

void MenuBarPanel::setHeaderButtonHelp(const QString &help) {
    if (!headerButton_)
        return;
    // The stored copy is kept in step with what the button shows.
    if (config_.headerButton)
        config_.headerButton->help = help;
    headerButton_->setToolTip(help);
    headerButton_->setAccessibleName(help);
}

void MenuBarPanel::setHeaderInset(const PopOutGeometry::HeaderInset &inset) {
    if (inset == inset_)
        return;
    inset_ = inset;
    applyInsets();
}

// No value goes back to the configured width.
void MenuBarPanel::setWidthOverride(std::optional<double> width) {
    widthOverride_ = width;
    applyInsets();
}

// With reduced motion the panel stays still when held; the cursor and the tear line still show the
// press.
int MenuBarPanel::shift() const {
    return pressed_ && !MenuBarEnvironment::shared().reduceMotion() ? pressShift : 0;
}

// What the press adds at the top it takes from the bottom: without an inset the margins go from 14
// and 14 to 18 and 10. Their sum stays 28, so the content moves down while the panel keeps its
// height.
void MenuBarPanel::applyInsets() {
    const int top = int(inset_.top) + 14 + shift();
    outer_->setContentsMargins(14, top, 14, 14 - shift());
    // With a button 22 wide, set 8 from the edge, the header's text ends 38 from the edge and so
    // stays 8 clear of it.
    header_->setContentsMargins(int(std::max(0.0, inset_.leading)), 0, config_.headerButton ? 24 : 0, 0);
    setFixedWidth(int(widthOverride_.value_or(config_.width)));
    placeSubtitle();
    // An explicit call is needed because a new inset or a press can move the button without
    // resizing the panel.
    placeOverlays();
}

void MenuBarPanel::placeOverlays() {
    if (headerButton_) {
        headerButton_->adjustSize();
        headerButton_->move(width() - 8 - headerButton_->width(), int(inset_.top) + 10 + shift());
        // Raised above the laid-out widgets, which would otherwise be able to cover it.
        headerButton_->raise();
    }
    tearLine_->setGeometry(0, 2, width(), tearLine_->height());
    tearLine_->raise();
}

void MenuBarPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// Ignoring an unchanged state keeps the override cursor balanced: one is pushed for each press and
// popped for each release.
void MenuBarPanel::setPressed(bool pressed) {
    if (!config_.headerDrag || pressed == pressed_)
        return;
    pressed_ = pressed;
    if (pressed)
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    tearLine_->setVisible(pressed);
    applyInsets();
}

void MenuBarPanel::headerPressed(const QPointF &global) {
    if (!config_.headerDrag)
        return;
    pressPoint_ = global;
    dragging_ = false;
    setPressed(true);
}

// From a press at (100, 100), a move to (102, 102) covers about 2.8 and is still a click, while
// (100, 103) reaches 3 and starts the drag. After that, moves are reported even if the mouse comes
// back near the press point.
void MenuBarPanel::headerMoved(const QPointF &global) {
    if (!config_.headerDrag || !pressed_)
        return;
    if (!dragging_ && QLineF(pressPoint_, global).length() >= dragThreshold)
        dragging_ = true;
    if (dragging_ && config_.headerDrag->changed)
        config_.headerDrag->changed(global);
}

// A press that never became a drag ends without calling `ended`. The drag state is cleared before
// the callback, and if the callback hides the panel, hideEvent has already let go and
// setPressed(false) does nothing.
void MenuBarPanel::headerReleased() {
    const bool wasDragging = dragging_;
    dragging_ = false;
    if (wasDragging && config_.headerDrag && config_.headerDrag->ended)
        config_.headerDrag->ended();
    setPressed(false);
}

bool MenuBarPanel::eventFilter(QObject *watched, QEvent *event) {
    // Without a headerDrag the header is no handle, and its events take their normal course.
    if (watched != header_ || !config_.headerDrag)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        headerPressed(mouse->globalPosition());
        return true;
    }
    case QEvent::MouseMove:
        if (pressed_) {
            headerMoved(static_cast<QMouseEvent *>(event)->globalPosition());
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (pressed_ && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            headerReleased();
            return true;
        }
        break;
    // When the mouse grab is taken away no release may follow, so losing it counts as one and a
    // running drag still gets its `ended`.
    case QEvent::UngrabMouse:
        if (pressed_)
            headerReleased();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Unlike headerReleased, this drops a running drag without calling `ended`.
void MenuBarPanel::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A panel that closes while its header is held lets go: the cursor comes back and the next
    // opening starts unpressed.
    dragging_ = false;
    if (pressed_) {
        pressed_ = false;
        QGuiApplication::restoreOverrideCursor();
        tearLine_->hide();
        applyInsets();
    }
}
