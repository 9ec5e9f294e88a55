/*
 * A check box and a day count on one row, both backed by the archive settings. Edits go to the
 * settings, and the settings' change signals bring the row up to date, so a change made elsewhere
 * shows here too.
 */
#include "UI/MainWindow/LogDaysRow.h"

#include "Settings/ArchiveSettings.h"
#include "UI/Common/NumberField.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

LogDaysRow::LogDaysRow(ArchiveSettings &settings, QWidget *parent) : QWidget(parent), settings_(settings) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    save_ = new QCheckBox(QStringLiteral("Save Log Files for"), this);
    save_->setObjectName(QStringLiteral("saveLogs"));
    row->addWidget(save_);
    days_ = new NumberField([&settings] { return settings.logDays(); },
                            [&settings](qint64 value) { settings.setLogDays(value); }, 1, 365, this);
    days_->setObjectName(QStringLiteral("logDays"));
    row->addWidget(days_);
    row->addWidget(new QLabel(QStringLiteral("Days"), this));
    row->addStretch(1);
    // Listens to `clicked`, not `toggled`, so the setChecked() in refresh() is not written back to
    // the settings.
    connect(save_, &QCheckBox::clicked, this, [this](bool on) { settings_.setSaveLogs(on); });
    connect(&settings_, &ArchiveSettings::saveLogsChanged, this, &LogDaysRow::refresh);
    connect(&settings_, &ArchiveSettings::logDaysChanged, days_, &CommitField::storedValueChanged);
    refresh();
}

void LogDaysRow::refresh() {
    save_->setChecked(settings_.saveLogs());
    // Only the field is disabled; the stored number of days stays as it was.
    days_->setEnabled(settings_.saveLogs());
}
