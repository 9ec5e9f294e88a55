/*
 * Builds a small form over one folder slot, filled from the model's SlotLabels, and writes back to
 * the same place. Typing changes nothing in the model; the edit leaves the field only through
 * save() or setDefault(), and both close the popover afterwards. Cancel just closes it, so the
 * typed text is dropped.
 */
#include "UI/MainWindow/RenameSlotPopover.h"

#include "App/AppModel.h"
#include "Settings/SlotLabels.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RenameSlotPopover::RenameSlotPopover(AppModel &model, const SlotID &id, QWidget *anchor)
    : Popover(anchor), model_(model), id_(id) {
    setObjectName(QStringLiteral("renameSlotPopover"));
    const SlotLabels &labels = model_.labels();
    const QString defaultLabel = labels.defaultLabel(id_);

    auto *title = new QLabel(QStringLiteral("Label for this folder"), this);
    title->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(title, 1.0, true);
    column()->addWidget(title);

    field_ = new QLineEdit(labels.label(id_), this);
    field_->setObjectName(QStringLiteral("labelField"));
    field_->setPlaceholderText(defaultLabel);
    field_->setFixedWidth(300);
    column()->addWidget(field_);

    auto *note = new QLabel(QStringLiteral("Default: ") + defaultLabel, this);
    note->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(note, 0.85);
    Tints::setSecondary(note);
    column()->addWidget(note);

    auto *buttons = new QHBoxLayout;
    default_ = new QPushButton(QStringLiteral("Set Default"), this);
    PlainText::setToolTip(default_, QStringLiteral("Go back to “") + defaultLabel + QStringLiteral("”"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    // Inside a dialog, Return presses an auto-default button. With that off, Return in the field
    // reaches save() through returnPressed alone.
    for (QPushButton *button : {default_, cancel_, save_})
        button->setAutoDefault(false);
    buttons->addWidget(default_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column()->addLayout(buttons);

    connect(default_, &QPushButton::clicked, this, &RenameSlotPopover::setDefault);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    connect(save_, &QPushButton::clicked, this, &RenameSlotPopover::save);
    connect(field_, &QLineEdit::returnPressed, this, &RenameSlotPopover::save);
}

// The text is handed over exactly as typed, with no trimming or check at this point.
void RenameSlotPopover::save() {
    model_.labels().setLabel(field_->text(), id_);
    close();
}

// Clears the slot's own label by passing no value, instead of storing a copy of the default text
// as if it had been typed.
void RenameSlotPopover::setDefault() {
    model_.labels().setLabel(std::nullopt, id_);
    close();
}
