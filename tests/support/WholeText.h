#pragma once

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QRect>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>

// Whether a text a widget shows is shown whole where it stands in its window: every character inside
// the widget's drawn area, that area inside every folder of widgets around it, and no other widget of
// the window lying over it. Read from Qt's own text layout, not from pixels, so it holds under the
// offscreen platform and with any font.
namespace WholeText {

// The widget's rectangle in its window's coordinates.
inline QRect inWindow(const QWidget *widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// What keeps `area` (in the widget's coordinates) from being seen: an enclosing widget that cuts it,
// or another visible widget of the window over it.
inline QStringList hiddenBy(const QWidget *widget, const QRect &area) {
    QStringList problems;
    const QRect shown = QRect(widget->mapTo(widget->window(), area.topLeft()), area.size());
    for (const QWidget *around = widget->parentWidget(); around; around = around->parentWidget()) {
        const QRect aroundRect = around->isWindow() ? around->rect() : inWindow(around);
        if (!aroundRect.contains(shown))
            problems << QStringLiteral("%1 cuts it (%2,%3 %4×%5 outside %6,%7 %8×%9)")
                            .arg(around->objectName().isEmpty()
                                     ? QString::fromLatin1(around->metaObject()->className())
                                     : around->objectName())
                            .arg(shown.x())
                            .arg(shown.y())
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(aroundRect.x())
                            .arg(aroundRect.y())
                            .arg(aroundRect.width())
                            .arg(aroundRect.height());
        if (around->isWindow())
            break;
    }
    for (const QWidget *other : widget->window()->findChildren<QWidget *>()) {
        if (other == widget || !other->isVisible() || other->isAncestorOf(widget) ||
            widget->isAncestorOf(other))
            continue;
        // Only what has no visible child of its own is drawn over others (a frame's children are not).
        bool leaf = true;
        for (const QWidget *child : other->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            leaf = leaf && !child->isVisible();
        if (leaf && inWindow(other).intersects(shown))
            problems << QStringLiteral("%1 lies over it")
                            .arg(other->objectName().isEmpty()
                                     ? QString::fromLatin1(other->metaObject()->className())
                                     : other->objectName());
    }
    return problems;
}

// A word-wrapped label: its text laid out as the label lays it out at its width needs no more height
// than the label has, no line runs past its width (a word too long for a line), and the label is seen.
inline QStringList problems(const QLabel *label) {
    QStringList found;
    if (!label->isVisible())
        return {QStringLiteral("the label is hidden")};
    const QRect contents = label->contentsRect();
    if (label->heightForWidth(label->width()) > label->height())
        found << QStringLiteral("needs %1 px of height, has %2")
                     .arg(label->heightForWidth(label->width()))
                     .arg(label->height());
    for (const QString &paragraph : label->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(contents.width());
            if (line.naturalTextWidth() > contents.width() + 0.5)
                found << QStringLiteral("“%1” runs past the label's width")
                             .arg(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
    }
    found << hiddenBy(label, contents);
    return found;
}

// A text edit: every character of its text lies inside its viewport (nothing scrolled away, no line
// wider than the viewport), and the viewport is seen.
inline QStringList problems(const QTextEdit *edit) {
    QStringList found;
    if (!edit->isVisible())
        return {QStringLiteral("the text is hidden")};
    const QWidget *viewport = edit->viewport();
    const QRect area = viewport->rect();
    const QString text = edit->toPlainText();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n'))
            continue;
        // The character's box: from the caret before it, as wide as its line lays it out.
        const QTextBlock block = edit->document()->findBlock(i);
        const int inBlock = i - block.position();
        const QTextLine line = block.layout()->lineForTextPosition(inBlock);
        QTextCursor before(edit->document());
        before.setPosition(i);
        const QRect caret = edit->cursorRect(before);
        const qreal width = line.isValid() ? line.cursorToX(inBlock + 1) - line.cursorToX(inBlock) : 0;
        const QRectF glyph(caret.left(), caret.top(), width, caret.height());
        if (!line.isValid() || !QRectF(area).contains(glyph))
            found << QStringLiteral("character %1 (“%2”) lies outside the shown text").arg(i).arg(text.at(i));
    }
    found << hiddenBy(viewport, area);
    return found;
}

} // namespace WholeText
