/*
 * Makes a read-only text edit behave like a label that grows with its text. The scroll bars are
 * off, so the layout has to give it the full height: heightForWidth() and sizeHint() measure the
 * text in scratch documents, and changes of text or font call updateGeometry() so that the layout
 * asks again.
 */
#include "UI/SSH/FingerprintText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace {

QTextOption wrapAnywhere() {
    QTextOption option;
    // Words where they fit, and a fingerprint longer than the line broken anywhere inside it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

FingerprintText::FingerprintText(QWidget *parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    document()->setDocumentMargin(0);
    // It reads as text on the box, not as a field to type in.
    QPalette look = palette();
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Without this flag a layout would not ask for heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FingerprintText::setText(const QString &text) {
    // Setting the same text again would drop the reader's selection.
    if (text == toPlainText())
        return;
    setPlainText(text);
    updateGeometry();
}

QSize FingerprintText::chrome() const {
    const QMargins margins = contentsMargins() + viewportMargins();
    return {margins.left() + margins.right(), margins.top() + margins.bottom()};
}

// The scratch document must match the widget's font, margin and wrap mode, or the height would not
// fit what is drawn.
int FingerprintText::heightForWidth(int width) const {
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(document()->documentMargin());
    measure.setDefaultTextOption(wrapAnywhere());
    measure.setPlainText(toPlainText());
    // Kept at 1 or more because a text width of -1 turns line breaking off.
    measure.setTextWidth(std::max(1, width - chrome().width()));
    return int(std::ceil(measure.size().height())) + chrome().height();
}

QSize FingerprintText::sizeHint() const {
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(document()->documentMargin());
    measure.setPlainText(toPlainText());
    // Rounded up so the longest line still fits unwrapped: 300.2 becomes 301.
    const int width = int(std::ceil(measure.idealWidth())) + chrome().width();
    return {width, heightForWidth(width)};
}

QSize FingerprintText::minimumSizeHint() const {
    // Room for about eight characters on one line; narrower text wraps and grows taller.
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 8 + chrome().width(), metrics.lineSpacing() + chrome().height()};
}

void FingerprintText::changeEvent(QEvent *event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void FingerprintText::resizeEvent(QResizeEvent *event) {
    QTextEdit::resizeEvent(event);
    // The whole text always fits: nothing is ever scrolled out of sight.
    verticalScrollBar()->setValue(0);
}
