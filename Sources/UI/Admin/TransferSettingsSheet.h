#pragma once

#include "Admin/LegacySettings.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class ArchiveSettings;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class QWidget;
class UserDefaults;

// Copies the folders and rules of this Backup Station to the older application Vellomar, or takes
// them over from it. Shows what Vellomar holds now, tells what cannot travel, asks before replacing
// anything, and refuses to write while Vellomar runs (it would overwrite the keys when it next
// saves).
class TransferSettingsSheet : public QDialog {
    Q_OBJECT
public:
    enum class Direction { fromOld, toOld };

    // Where the sheet reads and writes, and what it asks of the rest of the application.
    struct Environment {
        // The older application's defaults domain; null when it cannot be opened.
        std::function<std::shared_ptr<UserDefaults>()> openSuite;
        // Whether a backup is running now.
        std::function<bool()> isRunning;
        // Whether the older application is running now.
        std::function<bool()> siblingIsRunning = [] { return LegacySettings::siblingIsRunning(); };
        // How folders that exist now become slots.
        LegacySettings::PickedSlotMaker makePicked = LegacySettings::pickedSlot;
    };

    TransferSettingsSheet(ArchiveSettings &settings, Environment environment, QWidget *parent = nullptr);

    void refresh();
    void copyFromOld();
    void copyToOld();
    // Asks to confirm a copy; "Replace" runs it.
    void requestCopy(Direction direction);
    // Re-reads what the buttons depend on (call when a backup starts or ends).
    void updateState();

    const LegacySettings::Snapshot &snapshot() const { return snapshot_; }
    bool oldRunning() const { return oldRunning_; }
    std::optional<Direction> confirming() const { return confirm_; }
    const std::optional<QString> &doneText() const { return done_; }

    // The texts shown in the "Vellomar currently has" box, one per row.
    QStringList listedLines() const;
    // The notes now shown between the box and the buttons (room, "Saves to", running, result).
    struct Note {
        enum class Kind { info, warning, done };
        Kind kind;
        QString text;
    };
    QList<Note> notes() const;
    QStringList noteTexts() const;
    QPushButton *copyFromButton() const { return copyFrom_; }
    QPushButton *copyToButton() const { return copyTo_; }
    QPushButton *doneButton() const { return doneButton_; }
    QMessageBox *confirmationBox() const { return confirmBox_; }

    static QString confirmationTitle(Direction direction);
    static QString confirmationMessage(Direction direction);

private:
    void rebuildList();
    void rebuildNotes();
    std::shared_ptr<UserDefaults> openSuite() const;

    ArchiveSettings &settings_;
    Environment environment_;
    LegacySettings::Snapshot snapshot_;
    bool oldRunning_ = false;
    std::optional<Direction> confirm_;
    std::optional<QString> done_;

    QVBoxLayout *listLayout_;
    QWidget *notes_;
    QVBoxLayout *notesLayout_;
    QPushButton *copyFrom_;
    QPushButton *copyTo_;
    QPushButton *doneButton_;
    QMessageBox *confirmBox_ = nullptr;
};
