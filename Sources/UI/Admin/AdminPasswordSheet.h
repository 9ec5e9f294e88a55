#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class AdminLock;
class QLabel;
class QLineEdit;
class QPushButton;

// Takes a new admin password twice, for setting, changing or resetting it. Hosts put it in a
// sheet; `done` closes that sheet.
class AdminPasswordSheet : public QWidget {
    Q_OBJECT
public:
    enum class Mode { set, change, reset };

    AdminPasswordSheet(Mode mode, std::function<void()> done, QWidget *parent = nullptr);
    AdminPasswordSheet(Mode mode, std::function<void()> done, AdminLock &lock, QWidget *parent = nullptr);

    static QString title(Mode mode);
    static QString explanation(Mode mode);

    Mode mode() const { return mode_; }
    // The red line under the fields, if any.
    std::optional<QString> problem() const;
    // Stores the password when the two entries agree and are long enough; closes on success and
    // stays up, keeping the typed text, when the store refused.
    void save();

    QLineEdit *firstField() const { return first_; }
    QLineEdit *secondField() const { return second_; }
    QLabel *problemLabel() const { return problemLabel_; }
    QPushButton *saveButton() const { return saveButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }

private:
    void updateState();

    Mode mode_;
    std::function<void()> done_;
    AdminLock &lock_;
    QLineEdit *first_;
    QLineEdit *second_;
    QLabel *problemLabel_;
    QPushButton *saveButton_;
    QPushButton *cancelButton_;
};
