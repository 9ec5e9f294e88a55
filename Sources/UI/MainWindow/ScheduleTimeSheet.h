#pragma once

#include <QDialog>
#include <QTime>

#include <functional>

class QPushButton;
class QTimeEdit;

// The small sheet that picks a time of day: "Set" (Return) hands the hour and minute on, "Discard
// Changes" (Escape) closes it without.
class ScheduleTimeSheet : public QDialog {
    Q_OBJECT
public:
    ScheduleTimeSheet(const QTime &start, std::function<void(int hour, int minute)> onSet,
                      const QString &title, QWidget *parent = nullptr);

    void set();

    QTimeEdit *picker() const { return picker_; }
    QPushButton *setButton() const { return set_; }
    QPushButton *discardButton() const { return discard_; }

private:
    std::function<void(int, int)> onSet_;
    QTimeEdit *picker_;
    QPushButton *discard_;
    QPushButton *set_;
};
