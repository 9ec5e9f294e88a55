#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>

// Where a word-wrapped plain text breaks its lines at a width, as Qt's text layout breaks them (as a
// word-wrapped label does): a test can see a sentence or a command broken in the wrong place without
// comparing pixels.
namespace LabelLines {

// The lines the text wraps (not those it ends with a line break of its own) that end inside a word:
// Qt may break after a '/' or a '-', in the middle of a path or an option.
inline QStringList brokenInsideAWord(const QString &text, const QFont &font, qreal width) {
    QStringList broken;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            const int end = line.textStart() + line.textLength();
            if (end < paragraph.size() && !paragraph.at(end - 1).isSpace())
                broken << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return broken;
}

// The same for a label at its present width.
inline QStringList brokenInsideAWord(const QLabel *label) {
    const qreal width = label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
    return brokenInsideAWord(label->text(), label->font(), width);
}

} // namespace LabelLines
