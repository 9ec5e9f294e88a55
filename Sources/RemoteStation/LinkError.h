#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the station link; the message is what the user is shown.
class LinkError : public std::exception {
public:
    // The Backup Station refused the login itself: its host key is not the one on record, or it no
    // longer accepts this station's key; or this station refused it: no key of it is on record.
    // Every later step fails the same way until the person acts.
    enum class Refusal { none, hostKeyChanged, keyNotAccepted, hostKeyRevoked, hostKeyNotRecorded };

    explicit LinkError(const QString &message, Refusal refusal = Refusal::none,
                       const QString &reason = QString())
        : message_(message), reason_(reason.isNull() ? message : reason), refusal_(refusal),
          utf8_(message.toUtf8()) {}

    const QString &message() const { return message_; }
    // Why the step failed, without the step's own words.
    const QString &reason() const { return reason_; }
    Refusal refusal() const { return refusal_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QString reason_;
    Refusal refusal_;
    QByteArray utf8_;
};
