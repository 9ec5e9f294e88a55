#pragma once

#include <QWidget>

class AdminLock;

// Holds a control (or a group of them) that changes the setup: while the setup is locked the whole
// content refuses input, draws dimmed and explains why on hover. It never asks for the password
// itself; the padlock does.
class AdminOnly : public QWidget {
    Q_OBJECT
public:
    static inline const QString lockedHelp = QStringLiteral("Locked — click 🔒 to make changes");

    // Takes ownership of `content`.
    explicit AdminOnly(QWidget *content, QWidget *parent = nullptr);
    AdminOnly(QWidget *content, AdminLock &lock, QWidget *parent = nullptr);

    QWidget *content() const { return content_; }

private:
    void update();

    QWidget *content_;
    AdminLock &lock_;
};
