/*
 * Builds and paints a rounded popup of plain-text labels and action buttons. setContent discards
 * the old child widgets and builds new ones, entering each top-level piece in parts_, which clear,
 * buttons, spinnerCount and bubbleSize later walk. The widget is larger than the bubble it draws
 * by shadowMargin on each side; bubbleSize returns the drawn size, so the caller adds the margins
 * back when setting the geometry. A button press goes through the event queue to perform_, while
 * surface presses and the pointer entering or leaving go out as signals.
 */
#include "UI/FlowMap/InfoBubble.h"

#include "UI/FlowMap/FlowSymbols.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QFont captionFont(bool semibold) {
    QFont font;
    font.setPixelSize(11);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    return font;
}

// A small turning arc while an action runs; it only ticks while it is shown.
class MiniSpinner : public QWidget {
public:
    explicit MiniSpinner(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("spinner"));
        setFixedSize(12, 12);
        timer_.setInterval(80);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees, 80 ms apart, make one turn in 0.96 seconds.
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { timer_.start(); }
    void hideEvent(QHideEvent *) override { timer_.stop(); }
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::WindowText), 1.5);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // drawArc counts counter-clockwise in sixteenths of a degree, so the negated angle turns
        // the three-quarter arc clockwise. The inset keeps the round pen inside the 12 pixel
        // square.
        p.drawArc(QRectF(1.5, 1.5, 9, 9), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Node texts come from other machines: never read as markup or links.
    label->setTextFormat(Qt::PlainText);
    // Without text interaction the label ignores mouse presses, so they reach the bubble and count
    // as clicks on its surface.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Wrapping makes the height depend on the width, which bubbleSize takes into account through
    // totalHeightForWidth.
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setText(text);
    return label;
}

} // namespace

InfoBubble::InfoBubble(QWidget *parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("InfoBubble"));
    setAttribute(Qt::WA_Hover);
    layout_->setSpacing(4);
    layout_->setContentsMargins(16 + shadowMargin, 14 + shadowMargin, 16 + shadowMargin, 14 + shadowMargin);
    colors_ = FlowMapColors::fromPalette(palette());
}

void InfoBubble::clear() {
    // Deletion waits for the event loop, so the old parts are hidden at once and dropped from the
    // lists; otherwise they would stay visible and be counted beside the new ones.
    for (QWidget *part : std::as_const(parts_)) {
        part->hide();
        part->deleteLater();
    }
    parts_.clear();
    rows_.clear();
    note_ = nullptr;
    message_ = nullptr;
    // Deleting a layout item frees the spacing or the wrapper around a widget, not the widget
    // itself.
    while (QLayoutItem *item = layout_->takeAt(0))
        delete item;
}

void InfoBubble::setContent(const Content &content, const FlowMapColors &colors) {
    colors_ = colors;
    clear();

    const QStringList lines = content.text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QColor color = i == 0 ? colors.label : colors.secondaryLabel;
        // Of three lines, the first gets the label colour, the second the secondary colour and the
        // third the status colour. A single line keeps the label colour, because it is a title
        // rather than a status.
        if (lines.size() >= 2 && i == lines.size() - 1)
            color = colors.bubbleLineColor(content.status);
        QLabel *row = plainLabel(lines[i], captionFont(i == 0), color, this);
        row->setObjectName(QStringLiteral("row%1").arg(i));
        rows_.append(row);
        parts_.append(row);
        layout_->addWidget(row);
    }
    if (content.action) {
        layout_->addSpacing(10);
        QWidget *row = actionRow({*content.action}, content.working);
        row->setObjectName(QStringLiteral("actionRow"));
        layout_->addWidget(row);
    }
    if (content.note) {
        layout_->addSpacing(10);
        auto *noteRow = new QWidget(this);
        auto *noteLayout = new QHBoxLayout(noteRow);
        noteLayout->setContentsMargins(0, 0, 0, 0);
        noteLayout->setSpacing(4);
        auto *symbol = new QLabel(noteRow);
        FlowSymbols::apply(symbol, QStringLiteral("exclamationmark.triangle.fill"));
        symbol->setAlignment(Qt::AlignTop);
        note_ = plainLabel(*content.note, captionFont(false), colors.orange, noteRow);
        note_->setObjectName(QStringLiteral("note"));
        noteLayout->addWidget(symbol, 0, Qt::AlignTop);
        noteLayout->addWidget(note_, 1);
        parts_.append(noteRow);
        layout_->addWidget(noteRow);
        // Offered actions appear only together with a note. While working, this row has a spinner
        // of its own, besides the one in the action row.
        QWidget *row = actionRow(content.offered, content.working);
        row->setObjectName(QStringLiteral("offeredRow"));
        layout_->addWidget(row);
    }
    if (content.message) {
        message_ = plainLabel(*content.message, captionFont(false), colors.red, this);
        message_->setObjectName(QStringLiteral("message"));
        parts_.append(message_);
        layout_->addWidget(message_);
    }
    layout_->activate();
    update();
}

QWidget *InfoBubble::actionRow(const QList<FlowAction> &actions, bool working) {
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The buttons start without a parent; adding them to the row's layout makes them children of
    // the row, so they are deleted with it and buttons() can find them.
    for (const FlowAction &action : actions)
        layout->addWidget(actionButton(action, working));
    if (working)
        layout->addWidget(new MiniSpinner(row));
    layout->addStretch(1);
    parts_.append(row);
    return row;
}

QPushButton *InfoBubble::actionButton(const FlowAction &action, bool working) {
    auto *button = new QPushButton(action.label);
    QFont font;
    font.setPixelSize(10);
    button->setFont(font);
    button->setIconSize(QSize(9, 9));
    FlowSymbols::apply(button, action.systemImage);
    button->setToolTip(plainToolTip(action.help));
    button->setEnabled(!working);
    button->setFocusPolicy(Qt::NoFocus);
    QPointer<InfoBubble> self(this);
    // The action is captured by value because the button may be gone when the queued call runs.
    // The bubble is the call's context object, so deleting it first drops the call.
    connect(button, &QPushButton::clicked, this, [self, action] {
        // The outcome may replace or close this bubble; let the press finish first.
        QMetaObject::invokeMethod(
            self,
            [self, action] {
                if (self && self->perform_)
                    self->perform_(action);
            },
            Qt::QueuedConnection);
    });
    return button;
}

// Follows the order of parts_, so the node's own action comes before the offered ones.
QList<QPushButton *> InfoBubble::buttons() const {
    QList<QPushButton *> ordered;
    for (QWidget *part : parts_) {
        for (QPushButton *button : part->findChildren<QPushButton *>())
            ordered.append(button);
    }
    return ordered;
}

QString InfoBubble::plainToolTip(const QString &text) {
    // Marked as rich text with everything escaped, so a name such as "<b>" shows as typed.
    QString escaped = text.toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn the inserted break tags into visible
    // text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

int InfoBubble::spinnerCount() const {
    int count = 0;
    for (QWidget *part : parts_)
        count += int(part->findChildren<QWidget *>(QStringLiteral("spinner")).size());
    return count;
}

QSize InfoBubble::bubbleSize(int widthLimit) const {
    int natural = 0;
    for (QLabel *row : rows_) {
        const QFontMetrics metrics(row->font());
        natural = std::max(natural, metrics.horizontalAdvance(row->text()));
    }
    for (QWidget *part : parts_) {
        // Button and note rows are not labels, so the cast gives null, which rows_ does not hold;
        // they are measured by their layout's minimum width.
        if (!rows_.contains(qobject_cast<QLabel *>(part)) && part != message_) {
            if (part->layout())
                natural = std::max(natural, part->layout()->minimumSize().width());
        }
    }
    if (message_)
        natural = std::max(natural, QFontMetrics(message_->font()).horizontalAdvance(message_->text()));
    const QMargins margins = layout_->contentsMargins();
    const int chrome = margins.left() + margins.right();
    // With a limit of 300, a natural width of 100 gives 100 + 48 = 148, drawn as 132; a natural
    // width of 400 is cut to 316, drawn as 300, and its text wraps at 268. The lower bound leaves
    // at least one pixel for content.
    const int width = std::max(std::min(natural + chrome, widthLimit + 2 * shadowMargin), chrome + 1);
    const int height = layout_->hasHeightForWidth() ? layout_->totalHeightForWidth(width)
                                                    : layout_->totalSizeHint().height();
    return {width - 2 * shadowMargin, height - 2 * shadowMargin};
}

void InfoBubble::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // A soft shadow, 2 points down, about 6 points wide.
    for (int i = 6; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(body.adjusted(-i, -i, i, i).translated(0, 2), 12 + i, 12 + i);
        // The alpha rises from 2 for the outermost layer to 13 for the innermost, and the layers
        // overlap, so the shadow darkens towards the body. The outermost one reaches 6 + 2 = 8
        // pixels below it, just filling shadowMargin.
        p.fillPath(shadow, QColor(0, 0, 0, int(0.18 * 255 / 6 * (7 - i) / 3.5)));
    }
    QPainterPath shape;
    shape.addRoundedRect(body, 12, 12);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.96f);
    p.fillPath(shape, material);
    QPainterPath border;
    // The half-pixel inset centres the one pixel pen on whole pixels inside the body's edge.
    border.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    p.strokePath(border, QPen(colors_.separator, 1));
}

void InfoBubble::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        emit surfaceClicked();
    // Accepted for every mouse button, so the press does not go on to the parent widget.
    event->accept();
}

void InfoBubble::enterEvent(QEnterEvent *event) {
    emit hovered(true);
    QWidget::enterEvent(event);
}

void InfoBubble::leaveEvent(QEvent *event) {
    emit hovered(false);
    QWidget::leaveEvent(event);
}
