#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the station link; the message is what the user is shown.
class LinkError : public std::exception {
public:
    explicit LinkError(const QString &message) : message_(message), utf8_(message.toUtf8()) {}

    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
