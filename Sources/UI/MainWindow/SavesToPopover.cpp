/*
 * Edits the subfolder of one slot and judges the name while it is being typed. Each change of the
 * text or of the slot list runs refresh(), which asks problem() and then sets the note, its colour
 * and the Save button together. save() asks problem() once more before it writes the slot back to
 * the settings and closes.
 */
#include "UI/MainWindow/SavesToPopover.h"

#include "App/AppModel.h"
#include "App/FolderRowTexts.h"
#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

SavesToPopover::SavesToPopover(AppModel &model, const SlotID &id, QWidget *anchor)
    : Popover(anchor), model_(model), id_(id) {
    setObjectName(QStringLiteral("savesToPopover"));
    const FolderSlot slot = model_.settings().slot(id_);

    auto *title = new QLabel(QStringLiteral("Saves to folder"), this);
    title->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(title, 1.0, true);
    column()->addWidget(title);

    field_ = new QLineEdit(slot.savesToName(), this);
    field_->setObjectName(QStringLiteral("savesToField"));
    field_->setPlaceholderText(slot.folderName());
    field_->setFixedWidth(300);
    column()->addWidget(field_);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("savesToNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setFixedWidth(300);
    Tints::setRelativeFont(note_, 0.85);
    column()->addWidget(note_);

    auto *buttons = new QHBoxLayout;
    folderName_ = new QPushButton(QStringLiteral("Use Folder Name"), this);
    PlainText::setToolTip(folderName_, QStringLiteral("“") + slot.folderName() +
                                           QStringLiteral("” — the source folder’s own name"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    for (QPushButton *button : {folderName_, cancel_, save_})
        button->setAutoDefault(false);
    buttons->addWidget(folderName_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column()->addLayout(buttons);

    connect(folderName_, &QPushButton::clicked, this, &SavesToPopover::useFolderName);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    connect(save_, &QPushButton::clicked, this, &SavesToPopover::save);
    connect(field_, &QLineEdit::returnPressed, this, &SavesToPopover::save);
    connect(field_, &QLineEdit::textChanged, this, &SavesToPopover::refresh);
    // Whether the name is usable depends on the settings as well as the text, so a change to the
    // slots is judged again while the popover is open.
    connect(&model_.settings(), &ArchiveSettings::slotListChanged, this, &SavesToPopover::refresh);
    // Sets the first note and button state, and so has to come after note_ and save_ exist.
    refresh();
}

std::optional<QString> SavesToPopover::problem() const {
    return FolderRowTexts::savesToProblem(field_->text(), id_, model_.settings());
}

void SavesToPopover::refresh() {
    const std::optional<QString> issue = problem();
    if (issue) {
        note_->setText(*issue);
        Tints::setTextColor(note_, Tints::red());
    } else {
        note_->setText(FolderRowTexts::savesToNote(model_.settings()));
        Tints::setTextColor(note_, Tints::secondary(palette()));
    }
    save_->setEnabled(!issue);
}

// Only fills the field. A changed text triggers refresh() through textChanged, and nothing is
// stored until Save.
void SavesToPopover::useFolderName() {
    field_->setText(model_.settings().slot(id_).folderName());
}

// Return in the field gets here even while the Save button is disabled, so the check is repeated.
void SavesToPopover::save() {
    if (problem())
        return;
    // Reads the slot anew, so that changes made to its other values since the popover opened are
    // not overwritten.
    FolderSlot slot = model_.settings().slot(id_);
    slot.subfolder = FolderSlot::trimmedBlanks(field_->text());
    model_.settings().setSlot(slot, id_);
    close();
}
