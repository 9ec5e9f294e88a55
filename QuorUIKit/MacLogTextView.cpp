#include "QuorUIKit/MacLogTextView.h"

#include "QuorUIKit/LogViewerFilter.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

MacLogTextView::MacLogTextView(QWidget *parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(8);
    setFont(lineFont());
}

QFont MacLogTextView::lineFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Normal);
    // The desktop's small text size: its smallest readable font where that is below the interface's
    // text, else the interface's size scaled as small system text relates to body text (11 to 13).
    const QFont interface = QApplication::font();
    const QFont smallest = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    constexpr double smallToBody = 11.0 / 13.0;
    if (interface.pointSizeF() > 0) {
        const double size = smallest.pointSizeF() > 0 && smallest.pointSizeF() < interface.pointSizeF()
                                ? smallest.pointSizeF()
                                : interface.pointSizeF() * smallToBody;
        font.setPointSizeF(std::max(6.0, size));
    } else {
        font.setPixelSize(std::max(8, int(std::lround(interface.pixelSize() * smallToBody))));
    }
    return font;
}

QColor MacLogTextView::colorFor(const QString &line, const QColor &errorColor, const QColor &infoColor,
                                const QColor &debugColor, const QColor &labelColor) {
    switch (LogViewerLines::lineColor(line)) {
    case LogViewerLines::LineColor::error:
        return errorColor;
    case LogViewerLines::LineColor::debug:
        return debugColor;
    case LogViewerLines::LineColor::info:
        return infoColor;
    case LogViewerLines::LineColor::label:
        break;
    }
    return labelColor;
}

void MacLogTextView::showLines(const QStringList &lines, bool autoTail, const QColor &errorColor,
                               const QColor &infoColor, const QColor &debugColor) {
    if (lines == lastLines_)
        return;
    lastLines_ = lines;
    ++rebuilds_;

    const QColor label = palette().color(QPalette::Text);
    clear();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    QTextCharFormat format;
    // Each line is followed by a line feed, as the text is built; the document's first block is
    // there already, so the first line goes into it and each later one opens a block of its own.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        format.setForeground(colorFor(lines[i], errorColor, infoColor, debugColor, label));
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(lines[i], format);
    }
    if (!lines.isEmpty())
        cursor.insertBlock();
    cursor.endEditBlock();
    if (autoTail) {
        moveCursor(QTextCursor::End);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
}
