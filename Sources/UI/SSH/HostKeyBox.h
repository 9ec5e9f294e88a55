#pragma once

#include "SSH/HostKeyQuestion.h"
#include "TrevantaKit/Backends/SFTPSession.h"

#include <QFrame>

#include <optional>

class FingerprintText;
class QLabel;
class QPushButton;

// The box in which a login sheet shows the host key of a computer met for the first time, or the
// recorded and the new key one above the other when the key changed, with the person's two answers.
// Hidden while no question waits. Every word and every character of the fingerprints is always shown:
// the texts wrap, the fingerprints anywhere, and the box asks for the height that takes.
class HostKeyBox : public QFrame {
    Q_OBJECT
public:
    // `keyOwner` tells the advice where to compare fingerprints.
    HostKeyBox(HostKeyQuestion::KeyOwner keyOwner, QWidget *parent = nullptr);

    // The question (a new key: the words before its fingerprint) or the warning of a changed key.
    QLabel *text() const { return text_; }
    // A new key: the words after its fingerprint (hidden for a changed key).
    QLabel *restText() const { return rest_; }
    // The key on record (shown only when the key changed) and the key the computer shows now.
    FingerprintText *recordedKey() const { return recorded_; }
    FingerprintText *newKey() const { return fresh_; }
    QPushButton *trustButton() const { return trust_; }
    QPushButton *distrustButton() const { return distrust_; }

    // Shows the waiting question about the computer called `name`, or hides the box without one.
    void showPrompt(const std::optional<TrevantaKit::SFTPSession::HostKeyPrompt> &prompt,
                    const QString &name);

    // The size a sheet showing the box takes: the wanted size, made as tall as the sheet's content needs
    // at the wanted width for every wrapped text in it to show whole.
    QSize roomFor(QSize wanted);

signals:
    void answered(bool trust);

private:
    HostKeyQuestion::KeyOwner keyOwner_;
    QLabel *text_;
    QLabel *recordedCaption_;
    FingerprintText *recorded_;
    QLabel *freshCaption_;
    FingerprintText *fresh_;
    QLabel *rest_;
    QPushButton *trust_;
    QPushButton *distrust_;
};
