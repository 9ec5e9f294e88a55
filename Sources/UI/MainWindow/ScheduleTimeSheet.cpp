/*
 * Shows a window-modal time picker and reports the result through a callback given at
 * construction. Set runs set(), which passes the hour and minute to the callback and then accepts
 * the dialog; Discard Changes rejects it, and the callback is not run.
 */
#include "UI/MainWindow/ScheduleTimeSheet.h"

#include "UI/Common/Tints.h"
#include "UI/Common/TitleRoom.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

ScheduleTimeSheet::ScheduleTimeSheet(const QTime &start, std::function<void(int, int)> onSet,
                                     const QString &title, QWidget *parent)
    : QDialog(parent), onSet_(std::move(onSet)) {
    setObjectName(QStringLiteral("scheduleTimeSheet"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    // Wide enough for the window manager to show the whole title beside its buttons.
    setMinimumWidth(std::max(320, TitleRoom::width(title, font())));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(20);
    auto *heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    Tints::setRelativeFont(heading, 1.0, true);
    column->addWidget(heading);
    // An invalid start time, such as a default-constructed QTime, opens the picker at the current
    // time.
    picker_ = new QTimeEdit(start.isValid() ? start : QTime::currentTime(), this);
    picker_->setDisplayFormat(QStringLiteral("HH:mm"));
    column->addWidget(picker_, 0, Qt::AlignCenter);
    auto *buttons = new QHBoxLayout;
    discard_ = new QPushButton(QStringLiteral("Discard Changes"), this);
    set_ = new QPushButton(QStringLiteral("Set"), this);
    discard_->setAutoDefault(false);
    // Return presses Set; the other button has auto-default off so that it does not take over that
    // role when focused.
    set_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(discard_);
    buttons->addWidget(set_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(discard_, &QPushButton::clicked, this, &QDialog::reject);
    connect(set_, &QPushButton::clicked, this, &ScheduleTimeSheet::set);
}

// A valid 07:05 is handed on as 7 and 5; an invalid time falls back to 23 and 58. The callback may
// be empty, and it runs before the dialog closes.
void ScheduleTimeSheet::set() {
    const QTime time = picker_->time();
    const int hour = time.isValid() ? time.hour() : 23;
    const int minute = time.isValid() ? time.minute() : 58;
    if (onSet_)
        onSet_(hour, minute);
    accept();
}
