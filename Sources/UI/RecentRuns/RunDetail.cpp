/*
 * Stacks one tinted, wrapping label per statement about a run: a line for each source, a note if
 * the run was stopped, and a footer in any case. The local add() makes each label and appends the
 * same text to lines_, so lines() gives what is shown, in the same order.
 */
#include "UI/RecentRuns/RunDetail.h"

#include "App/RunTexts.h"
#include "UI/Common/Tints.h"
#include "UI/RecentRuns/RunTint.h"

#include <QLabel>
#include <QVBoxLayout>

RunDetail::RunDetail(const RunRecord &run, bool hundredths, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("runDetail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const auto add = [this, column](const QString &text, RunTexts::Tint tint) {
        auto *label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        Tints::setRelativeFont(label, 0.85);
        // The label's palette can only be replaced as a whole, so a copy is changed and set back.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, RunTint::color(tint, palette));
        label->setPalette(palette);
        column->addWidget(label);
        lines_ << text;
    };
    for (const RunRecord::Source &source : run.sources) {
        const RunTexts::Piece line = RunTexts::sourceLine(source);
        add(line.text, line.tint);
    }
    if (run.stopped)
        add(RunTexts::stoppedText, RunTexts::Tint::secondary);
    add(RunTexts::detailFooter(run, hundredths), RunTexts::Tint::tertiary);
}
