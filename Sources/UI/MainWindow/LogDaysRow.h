#pragma once

#include <QWidget>

class ArchiveSettings;
class NumberField;
class QCheckBox;

// "Save Log Files for <n> Days": whether the log file is written (from the next start) and how
// many days of logs to keep.
class LogDaysRow : public QWidget {
    Q_OBJECT
public:
    explicit LogDaysRow(ArchiveSettings &settings, QWidget *parent = nullptr);

    QCheckBox *saveBox() const { return save_; }
    NumberField *daysField() const { return days_; }

private:
    void refresh();

    ArchiveSettings &settings_;
    QCheckBox *save_;
    NumberField *days_;
};
