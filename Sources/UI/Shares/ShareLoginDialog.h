#pragma once

#include "Platform/MountLoginPrompt.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The login a share asks for: user, domain and password as the server wants them, and whether to keep
// it in the keyring. Holds no logic beyond reading its fields.
class ShareLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShareLoginDialog(const MountLoginQuestion &question, QWidget *parent = nullptr);

    // What was typed; meaningful once the dialog was accepted.
    MountLoginAnswer answer() const;

private:
    bool canRemember_ = false;
    QLabel *title_ = nullptr;
    QLabel *refused_ = nullptr;
    QLineEdit *user_ = nullptr;
    QLineEdit *domain_ = nullptr;
    QLineEdit *password_ = nullptr;
    QCheckBox *remember_ = nullptr;
    QPushButton *connect_ = nullptr;
};
