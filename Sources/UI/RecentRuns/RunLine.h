#pragma once

#include "Records/RunRecord.h"

#include <QDateTime>
#include <QWidget>

// One run on one line: its outcome mark, when it started, what started it, what it copied, what it
// deleted, its errors and how long it took.
class RunLine : public QWidget {
    Q_OBJECT
public:
    RunLine(const RunRecord &run, const QDateTime &now, bool hundredths, QWidget *parent = nullptr);

    // The line's texts joined by blanks.
    QString text() const { return text_; }

private:
    QString text_;
};
