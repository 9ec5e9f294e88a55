/*
 * Shows one status line for the Remote Station, either as an orange warning row or as an activity
 * line, with a progress bar below. The constructor builds all three once, and refresh() only
 * switches and fills them. Each refresh computes a fresh StatusLine from the model's settings,
 * phase, link and progress and the current time, so no earlier state is carried over.
 */
#include "UI/RemoteStation/RemoteStationStatusArea.h"

#include "RemoteStation/RemoteStationModel.h"
#include "RemoteStation/RemoteStationTexts.h"
#include "UI/Common/BusyStatusLine.h"
#include "UI/Common/ElidedLabel.h"
#include "UI/Common/RunProgressBar.h"
#include "UI/Common/Symbols.h"
#include "UI/Common/Tints.h"
#include "UI/RemoteStation/SendStatusUpdates.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
// Shared left inset that keeps the warning, the activity line and the bar aligned.
constexpr int kStatusLeading = 6;
} // namespace

RemoteStationStatusArea::RemoteStationStatusArea(RemoteStationModel &model, std::function<QDateTime()> now,
                                                 QWidget *parent)
    : QWidget(parent), model_(model), now_(std::move(now)) {
    setObjectName(QStringLiteral("remoteStatusArea"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);

    warning_ = new QWidget(this);
    warning_->setObjectName(QStringLiteral("headline"));
    auto *row = new QHBoxLayout(warning_);
    row->setContentsMargins(kStatusLeading, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(
        new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Tints::orange(), 13, warning_), 0,
        Qt::AlignVCenter);
    warningText_ = new QLabel(warning_);
    warningText_->setObjectName(QStringLiteral("headlineText"));
    warningText_->setTextFormat(Qt::PlainText);
    warningText_->setWordWrap(true);
    Tints::setRelativeFont(warningText_, 0.92);
    Tints::setTextColor(warningText_, Tints::orange());
    row->addWidget(warningText_, 1);
    column->addWidget(warning_);

    busy_ = new BusyStatusLine(this);
    busy_->setObjectName(QStringLiteral("activityLine"));
    busy_->label()->setObjectName(QStringLiteral("activityText"));
    busy_->label()->setElideMode(Qt::ElideMiddle);
    Tints::setRelativeFont(busy_->label(), 0.92);
    Tints::setSecondary(busy_->label());
    busy_->setContentsMargins(kStatusLeading, 0, 0, 0);
    column->addWidget(busy_);

    bar_ = new RunProgressBar(this);
    bar_->setObjectName(QStringLiteral("sendProgressBar"));
    bar_->setContentsMargins(kStatusLeading, 0, 0, 0);
    column->addWidget(bar_);

    // Registered after the widgets exist, because refresh() uses all of them. The direct call that
    // follows fills the area without waiting for a change.
    SendStatusUpdates::follow(model_, this, [this] { refresh(); });
    refresh();
}

bool RemoteStationStatusArea::showsWarning() const {
    // isHidden() reflects the row's own setting, while isVisible() would also be false whenever a
    // parent window is not shown.
    return !warning_->isHidden();
}

void RemoteStationStatusArea::refresh() {
    const RemoteStationTexts::StatusLine line = RemoteStationTexts::statusLine(
        model_.settings(), model_.phase(), model_.link(), model_.progressLine(), model_.progressFraction(),
        now_ ? now_() : QDateTime::currentDateTime());
    // The two rows get opposite values, so exactly one of them is set to show.
    warning_->setVisible(line.warning);
    busy_->setVisible(!line.warning);
    if (line.warning) {
        warningText_->setText(line.text);
    } else {
        busy_->setBusy(line.busy);
        busy_->setText(line.text);
        busy_->setSuccessToken(0);
    }
    // Set in both cases, so a fraction from an earlier send does not stay behind when a warning
    // takes over.
    bar_->setFraction(line.fraction);
}
