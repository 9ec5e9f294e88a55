/*
 * Shows what the older application's settings hold and copies settings either way after a
 * confirmation. refresh() reads the outside world, namely whether the other application runs and a
 * snapshot of its settings, and ends in updateState(), which derives the buttons, the list and the
 * notes from that and from this app's settings. A copy runs only from the confirmation's finished
 * handler when the sheet is used by hand, and leaves its result in done_, which becomes the last
 * note. The snapshot is a picture of one moment, so it is read again whenever the application
 * becomes active.
 */
#include "UI/Admin/TransferSettingsSheet.h"

#include "Platform/UserDefaults.h"
#include "Settings/ArchiveSettings.h"
#include "Settings/SlotLabels.h"
#include "UI/Admin/AdminStyle.h"
#include "UI/Common/ScreenFit.h"
#include "UI/Common/SheetPlace.h"

#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kNothingFound = QStringLiteral("No Vellomar settings found on this computer.");

// Empties a layout for rebuilding. Taking an item out of a layout leaves its widget alive and
// visible under its parent, so the widget is deleted along with the item. Nested layouts are not
// descended into; the two layouts cleared here hold only labels added as widgets.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}
} // namespace

TransferSettingsSheet::TransferSettingsSheet(ArchiveSettings &settings, Environment environment,
                                             QWidget *parent)
    : QDialog(parent), settings_(settings), environment_(std::move(environment)) {
    setWindowTitle(QStringLiteral("Transfer Settings with Vellomar"));
    setWindowModality(Qt::WindowModal);
    ScreenFit::follow(this);
    // Its notes make it taller while it is open.
    SheetPlace::follow(this);
    setFixedWidth(640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);

    auto *title = new QLabel(QStringLiteral("Transfer Settings with Vellomar"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);
    layout->addWidget(AdminStyle::secondaryText(
        QStringLiteral(
            "Copies the folders, the backup and delete rules, the log setting and the schedule time "
            "between this app and the older Vellomar on this computer. The schedule itself is never switched "
            "on by a transfer — turn it on in the app you will use."),
        this));

    auto *box = new QGroupBox(QStringLiteral("Vellomar currently has"), this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(6, 6, 6, 6);
    listLayout_ = new QVBoxLayout;
    listLayout_->setSpacing(3);
    boxLayout->addLayout(listLayout_);
    layout->addWidget(box);

    notes_ = new QWidget(this);
    notesLayout_ = new QVBoxLayout(notes_);
    notesLayout_->setContentsMargins(0, 0, 0, 0);
    notesLayout_->setSpacing(14);
    layout->addWidget(notes_);

    auto *row = new QHBoxLayout;
    copyFrom_ = new QPushButton(QStringLiteral("Copy From Vellomar…"), this);
    copyFrom_->setAutoDefault(false);
    copyTo_ = new QPushButton(QStringLiteral("Copy To Vellomar…"), this);
    copyTo_->setAutoDefault(false);
    doneButton_ = new QPushButton(QStringLiteral("Done"), this);
    doneButton_->setDefault(true);
    row->addWidget(copyFrom_);
    row->addWidget(copyTo_);
    row->addStretch(1);
    row->addWidget(doneButton_);
    layout->addLayout(row);

    connect(copyFrom_, &QPushButton::clicked, this, [this] { requestCopy(Direction::fromOld); });
    connect(copyTo_, &QPushButton::clicked, this, [this] { requestCopy(Direction::toOld); });
    connect(doneButton_, &QPushButton::clicked, this, &QDialog::accept);
    // The sources decide the notes, and the destination decides whether copying to Vellomar is
    // possible, so both follow a changed list.
    connect(&settings_, &ArchiveSettings::slotListChanged, this, &TransferSettingsSheet::updateState);
    // Coming back after quitting Vellomar enables copying to it.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            refresh();
    });
    refresh();
}

// A callback that is not set and one that returns null look the same to the callers: there is no
// suite, and both copy methods then do nothing.
std::shared_ptr<UserDefaults> TransferSettingsSheet::openSuite() const {
    return environment_.openSuite ? environment_.openSuite() : nullptr;
}

// Both oldRunning_ and snapshot_ have to be set before updateState(), which reads them but never
// renews them.
void TransferSettingsSheet::refresh() {
    oldRunning_ = environment_.siblingIsRunning && environment_.siblingIsRunning();
    const auto suite = openSuite();
    snapshot_ =
        suite ? LegacySettings::snapshot(*suite, environment_.makePicked) : LegacySettings::Snapshot();
    updateState();
}

void TransferSettingsSheet::copyFromOld() {
    const auto suite = openSuite();
    if (!suite)
        return;
    // Reads the suite again instead of using snapshot_, which may date from before Vellomar last
    // saved. What is applied can therefore be newer than the list on screen.
    LegacySettings::apply(LegacySettings::snapshot(*suite, environment_.makePicked), settings_);
    done_ = QStringLiteral("Copied from Vellomar.");
    updateState();
}

void TransferSettingsSheet::copyToOld() {
    const auto suite = openSuite();
    if (!suite)
        return;
    LegacySettings::exportSettings(settings_, *suite, environment_.makePicked);
    // The list shows what Vellomar holds, which the export has just changed, so it is read back.
    // That also renews oldRunning_. The note is set afterwards, and the second updateState() is
    // what brings it on screen.
    refresh();
    done_ = QStringLiteral("Copied to Vellomar.");
    updateState();
}

QString TransferSettingsSheet::confirmationTitle(Direction direction) {
    return direction == Direction::toOld ? QStringLiteral("Replace Vellomar's settings?")
                                         : QStringLiteral("Replace this app's settings?");
}

QString TransferSettingsSheet::confirmationMessage(Direction direction) {
    return direction == Direction::toOld
               ? QStringLiteral(
                     "Vellomar's folders and rules will be replaced with this app's. Its schedule stays as "
                     "it is — set it in Vellomar.")
               : QStringLiteral(
                     "Kestrune's folders and rules will be replaced with Vellomar's, shown in the list.");
}

void TransferSettingsSheet::requestCopy(Direction direction) {
    if (confirmBox_)
        return;
    // Set together with confirmBox_ and cleared together with it, so confirming() has a value just
    // while the question is open.
    confirm_ = direction;
    confirmBox_ = new QMessageBox(QMessageBox::Warning, confirmationTitle(direction),
                                  confirmationTitle(direction), QMessageBox::NoButton, this);
    confirmBox_->setInformativeText(confirmationMessage(direction));
    confirmBox_->setWindowModality(Qt::WindowModal);
    QPushButton *replace = confirmBox_->addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    QPushButton *cancel = confirmBox_->addButton(QMessageBox::Cancel);
    confirmBox_->setDefaultButton(cancel);
    confirmBox_->setEscapeButton(cancel);
    connect(confirmBox_, &QMessageBox::finished, this, [this, replace] {
        QMessageBox *box = confirmBox_;
        const bool confirmed = box->clickedButton() == replace;
        // Taken out before the reset below. By the time a copy runs, the question is already over
        // for confirming() and confirmationBox(), and another request could open a new box.
        const auto direction = confirm_;
        confirm_.reset();
        confirmBox_ = nullptr;
        box->deleteLater();
        if (!confirmed || !direction)
            return;
        if (*direction == Direction::toOld)
            copyToOld();
        else
            copyFromOld();
    });
    confirmBox_->open();
}

void TransferSettingsSheet::updateState() {
    const bool running = environment_.isRunning && environment_.isRunning();
    // Reading from Vellomar is allowed while it runs; only writing to it is not, hence no
    // oldRunning_ here. A running backup blocks both directions. Copying from it also needs at
    // least one folder in the snapshot, and copying to it a configured destination here.
    copyFrom_->setEnabled(!snapshot_.folders.isEmpty() && !running);
    copyTo_->setEnabled(!oldRunning_ && !running && settings_.slot(SlotID::destination()).isConfigured());
    rebuildList();
    rebuildNotes();
}

QStringList TransferSettingsSheet::listedLines() const {
    return snapshot_.countsAsFound() ? snapshot_.summary() : QStringList{kNothingFound};
}

void TransferSettingsSheet::rebuildList() {
    clearLayout(listLayout_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const QString &line : listedLines()) {
        auto *label = new QLabel(line, listLayout_->parentWidget());
        // Folder names may contain characters that look like markup. Without this, a label could
        // take such a line for rich text and show something other than the name.
        label->setTextFormat(Qt::PlainText);
        label->setFont(mono);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        listLayout_->addWidget(label);
    }
}

QList<TransferSettingsSheet::Note> TransferSettingsSheet::notes() const {
    QList<Note> notes;
    const QList<SlotID> sources = settings_.sourceIDs();
    const SlotLabels &labels = settings_.slotLabels();
    // Names the sources beyond the third, in list order. With five sources the loop visits indexes
    // 3 and 4, so the note ends in the fourth and fifth labels joined by a comma; with three or
    // fewer there is no note.
    if (sources.size() > 3) {
        QStringList left;
        for (qsizetype i = 3; i < sources.size(); ++i)
            left << labels.shortLabel(sources[i]);
        notes.append(
            {Note::Kind::info, QStringLiteral("Vellomar has room for 3 sources. Copying to it leaves out ") +
                                   left.join(QStringLiteral(", ")) + QStringLiteral(".")});
    }
    QStringList renamed;
    // Stops after three, because the later sources are not copied at all and the note above
    // already names them.
    for (qsizetype i = 0; i < sources.size() && i < 3; ++i) {
        const FolderSlot slot = settings_.slot(sources[i]);
        // Only a "Saves to" name that really differs is worth a note. A folder "Photos" saving to
        // "Pictures" is listed; the same folder with an empty name or with "Photos" is not.
        if (slot.isConfigured() && !slot.savesToName().isEmpty() && slot.savesToName() != slot.folderName())
            renamed << labels.shortLabel(sources[i]);
    }
    if (!renamed.isEmpty())
        notes.append(
            {Note::Kind::info,
             QStringLiteral(
                 "Vellomar backs up into each folder’s own name, not the “Saves to” folder set for ") +
                 renamed.join(QStringLiteral(", ")) + QStringLiteral(".")});
    if (oldRunning_)
        notes.append(
            {Note::Kind::warning, QStringLiteral("Vellomar is running. Quit it before copying settings to it "
                                                 "— it would overwrite them when it next saves.")});
    // The result note stays through later refreshes, and the next copy replaces its text.
    if (done_)
        notes.append({Note::Kind::done, *done_});
    return notes;
}

QStringList TransferSettingsSheet::noteTexts() const {
    QStringList texts;
    for (const Note &note : notes())
        texts << note.text;
    return texts;
}

void TransferSettingsSheet::rebuildNotes() {
    clearLayout(notesLayout_);
    const QList<Note> shown = notes();
    for (const Note &note : shown) {
        switch (note.kind) {
        case Note::Kind::info:
            notesLayout_->addWidget(AdminStyle::label(note.text, AdminStyle::Symbol::infoCircle, notes_,
                                                      AdminStyle::Tint::secondary));
            break;
        case Note::Kind::warning:
            notesLayout_->addWidget(AdminStyle::label(note.text, AdminStyle::Symbol::warningTriangle, notes_,
                                                      AdminStyle::Tint::orange));
            break;
        case Note::Kind::done:
            notesLayout_->addWidget(
                AdminStyle::label(note.text, AdminStyle::Symbol::checkmarkCircle, notes_));
            break;
        }
    }
    // A hidden widget takes no part in the outer layout, so an empty note area leaves no doubled
    // gap above the buttons. The sheet is then resized to fit, since the number of notes can have
    // changed either way.
    notes_->setVisible(!shown.isEmpty());
    adjustSize();
}
