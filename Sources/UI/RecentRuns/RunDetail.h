#pragma once

#include "Records/RunRecord.h"

#include <QStringList>
#include <QWidget>

// What one run did, under its line: one line per source, a note when it was stopped, and when it
// started and how long it took.
class RunDetail : public QWidget {
    Q_OBJECT
public:
    RunDetail(const RunRecord &run, bool hundredths, QWidget *parent = nullptr);

    QStringList lines() const { return lines_; }

private:
    QStringList lines_;
};
