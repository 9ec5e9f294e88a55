#pragma once

#include "SSH/HostKeyQuestion.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QFrame>

#include <optional>

class QLabel;
class QPushButton;

// The box in which a login sheet shows the host key of a computer met for the first time, or the
// recorded and the new key side by side when the key changed, with the person's two answers. Hidden
// while no question waits.
class HostKeyBox : public QFrame {
    Q_OBJECT
public:
    // `keyOwner` tells the advice where to compare fingerprints.
    HostKeyBox(HostKeyQuestion::KeyOwner keyOwner, QWidget *parent = nullptr);

    QLabel *text() const { return text_; }
    // The two keys of a changed key (hidden otherwise).
    QLabel *recordedKey() const { return recorded_; }
    QLabel *newKey() const { return fresh_; }
    QPushButton *trustButton() const { return trust_; }
    QPushButton *distrustButton() const { return distrust_; }

    // Shows the waiting question about the computer called `name`, or hides the box without one.
    void showPrompt(const std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> &prompt,
                    const QString &name);

signals:
    void answered(bool trust);

private:
    HostKeyQuestion::KeyOwner keyOwner_;
    QLabel *text_;
    QWidget *keys_;
    QLabel *recorded_;
    QLabel *fresh_;
    QPushButton *trust_;
    QPushButton *distrust_;
};
