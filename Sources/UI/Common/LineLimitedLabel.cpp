/*
 * Breaks the text into a limited number of lines itself and uses that one breakdown for measuring,
 * painting and the tooltip, so the height asked for fits what is drawn. shownLines() does the
 * breaking for a width; heightForWidth() counts the lines, paintEvent() draws them one below the
 * other, and refreshToolTip() compares them with the whole text.
 */
#include "UI/Common/LineLimitedLabel.h"

#include "UI/Common/PlainText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget *parent)
    : QLabel(parent), maxLines_(std::max(1, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LineLimitedLabel::setLineLimit(int maxLines) {
    maxLines_ = std::max(1, maxLines);
    updateGeometry();
    update();
}

int LineLimitedLabel::textWidth(int width) const {
    const QMargins margins = contentsMargins();
    // At least 1, so a label narrower than its margins still has a usable line width.
    return std::max(1, width - margins.left() - margins.right() - 2 * margin());
}

QStringList LineLimitedLabel::shownLines(int width) const {
    const int available = textWidth(width);
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, as it decides how much text the
        // line takes and where the next one starts.
        line.setLineWidth(available);
        // With a limit of 2 and one line stored, 1 + 1 == 2 makes this line the last.
        if (lines.size() + 1 == maxLines_) {
            // The last allowed line holds the rest of the text, shortened at its end when too long.
            const QString rest = text().mid(line.textStart()).simplified();
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, available);
            break;
        }
        lines << text().mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList LineLimitedLabel::shownLines() const {
    return shownLines(width());
}

int LineLimitedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int lines = text().isEmpty() ? 0 : int(shownLines(width).size());
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

QSize LineLimitedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int natural =
        fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 2;
    // The one-line width, capped by QLabel's own hint, with the cap never under 80: a natural
    // width of 300 against a hint of 60 gives 80, while a natural width of 50 stays 50.
    const int width = std::min(natural, std::max(QLabel::sizeHint().width(), 80));
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    return {0, heightForWidth(std::max(1, width()))};
}

void LineLimitedLabel::refreshToolTip() {
    const QString whole = text().simplified();
    // Both sides have their whitespace evened out, so spaces trimmed at line ends don't count as
    // cut text.
    const bool cut = shownLines().join(QLatin1Char(' ')).simplified() != whole;
    const QString wanted = cut ? PlainText::toolTip(text()) : QString();
    // This runs on every paint, so the tooltip is touched only when it differs.
    if (toolTip() != wanted)
        setToolTip(wanted);
}

bool LineLimitedLabel::event(QEvent *event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
        refreshToolTip();
    return QLabel::event(event);
}

void LineLimitedLabel::paintEvent(QPaintEvent *) {
    // The text may have changed since the last resize.
    refreshToolTip();
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QMargins margins = contentsMargins();
    // Lines start at the top whatever the vertical alignment; only the horizontal part of
    // alignment() is used.
    QRect line(margins.left() + margin(), margins.top() + margin(), textWidth(width()),
               fontMetrics().lineSpacing());
    for (const QString &text : shownLines()) {
        painter.drawText(
            line, int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, text);
        line.translate(0, fontMetrics().lineSpacing());
    }
}
