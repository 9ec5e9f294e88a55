#pragma once

#include <QLabel>
#include <QStringList>
#include <QTextLayout>

// Where a word-wrapped plain-text label breaks its lines at its present width, as Qt's text layout
// breaks them: a test can see a sentence or a command broken in the wrong place without comparing
// pixels.
namespace LabelLines {

// The lines the label wraps (not those its text ends with a line break) that end inside a word: Qt
// may break after a '/' or a '-', in the middle of a path.
inline QStringList brokenInsideAWord(const QLabel *label) {
    const qreal width = label->contentsRect().width() - 2 * label->margin() - qMax(0, label->indent());
    QStringList broken;
    for (const QString &paragraph : label->text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, label->font());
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

} // namespace LabelLines
