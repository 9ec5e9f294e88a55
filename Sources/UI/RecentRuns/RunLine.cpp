/*
 * Lays out a run as a symbol followed by one label per text piece, each in its own tint. The
 * wording, the order and the number of pieces come from RunTexts; this widget only places and
 * colours them.
 */
#include "UI/RecentRuns/RunLine.h"

#include "App/RunTexts.h"
#include "UI/Common/Symbols.h"
#include "UI/RecentRuns/RunTint.h"

#include <QHBoxLayout>
#include <QLabel>

RunLine::RunLine(const RunRecord &run, const QDateTime &now, bool hundredths, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("runLine"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const RunTexts::Mark mark = RunTexts::lineMark(run);
    row->addWidget(new SymbolView(mark.symbol, RunTint::color(mark.tint, palette()), 13, this), 0,
                   Qt::AlignVCenter);
    QStringList texts;
    for (const RunTexts::Piece &piece : RunTexts::linePieces(run, now, hundredths)) {
        auto *label = new QLabel(piece.text, this);
        label->setTextFormat(Qt::PlainText);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, RunTint::color(piece.tint, palette));
        label->setPalette(palette);
        row->addWidget(label, 0, Qt::AlignVCenter);
        texts << piece.text;
    }
    // The stretch takes the spare width, so the pieces stay together at the left. The symbol adds
    // nothing to text_: pieces "a" and "b" give "a b".
    row->addStretch(1);
    text_ = texts.join(QLatin1Char(' '));
}
