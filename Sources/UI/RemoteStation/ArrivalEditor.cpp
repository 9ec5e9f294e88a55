/*
 * Shows a popover with a text field, a link that offers the folder's own name, and Cancel and
 * Save. It stores nothing itself: typing and clicks are passed to the callbacks in Actions, and
 * the owner sends a changed text back through setText(). Each callback may be left empty and is
 * tested before use, since calling an empty std::function throws.
 */
#include "UI/RemoteStation/ArrivalEditor.h"

#include "UI/Common/PlainText.h"
#include "UI/Common/Tints.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Makes a button look like a link: flat, in the accent colour, with a pointing hand. Auto-default
// is off so that Return is not drawn to it inside a dialog.
QPushButton *linkButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(PlainText::buttonText(text), parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    Tints::setTextColor(button, Tints::accent(button->palette()));
    return button;
}

} // namespace

ArrivalEditor::ArrivalEditor(QWidget *anchor, const QString &text, const QString &folderName, Actions actions)
    : Popover(anchor), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("arrivalEditor"));
    column()->setContentsMargins(16, 16, 16, 16);
    column()->setSpacing(10);

    auto *title = new QLabel(QStringLiteral("Into a folder on the Backup Station? (optional)"), this);
    title->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(title, 1.0, true);
    column()->addWidget(title);

    field_ = new QLineEdit(text, this);
    field_->setObjectName(QStringLiteral("arrivalName"));
    field_->setPlaceholderText(QStringLiteral("none — straight into the Backup Station folder"));
    field_->setFixedWidth(320);
    column()->addWidget(field_);
    // textEdited is emitted for the person's typing but not for setText(), so a text set by the
    // owner does not come back to the owner as an edit.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString &typed) {
        if (actions_.textEdited)
            actions_.textEdited(typed);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (actions_.save)
            actions_.save();
    });

    auto *hint = new QHBoxLayout;
    hint->setSpacing(6);
    auto *empty = new QLabel(QStringLiteral("Empty = straight in, no extra folder."), this);
    empty->setTextFormat(Qt::PlainText);
    Tints::setRelativeFont(empty, 0.85);
    Tints::setSecondary(empty);
    hint->addWidget(empty);
    useName_ = linkButton(QStringLiteral("Use “") + folderName + QStringLiteral("”"), this);
    useName_->setObjectName(QStringLiteral("useFolderName"));
    Tints::setRelativeFont(useName_, 0.85);
    hint->addWidget(useName_);
    hint->addStretch(1);
    column()->addLayout(hint);
    // The click is only reported. The field keeps its text until the owner calls setText() with
    // the name.
    connect(useName_, &QPushButton::clicked, this, [this] {
        if (actions_.useFolderName)
            actions_.useFolderName();
    });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelArrival"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("saveArrival"));
    save_->setAutoDefault(false);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column()->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (actions_.cancel)
            actions_.cancel();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (actions_.save)
            actions_.save();
    });
}

// Setting a text moves the cursor to the end, so an equal text is skipped. If the person types "x"
// in the middle of "ab" and the owner answers with the same "axb", the cursor stays behind the
// "x".
void ArrivalEditor::setText(const QString &text) {
    if (field_->text() != text)
        field_->setText(text);
}

// Return and the keypad's Enter both count as saving, and the key press ends here. Without a save
// callback they go on to Popover like other keys.
void ArrivalEditor::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && actions_.save) {
        actions_.save();
        return;
    }
    Popover::keyPressEvent(event);
}
