#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A pairing that cannot go on; the message is what the pairing sheet shows.
class PairError : public std::exception {
public:
    explicit PairError(const QString &message) : message_(message), utf8_(message.toUtf8()) {}

    const QString &message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }
    friend bool operator==(const PairError &a, const PairError &b) { return a.message_ == b.message_; }

private:
    QString message_;
    QByteArray utf8_;
};
