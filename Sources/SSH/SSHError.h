#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error of the SSH sources' own (a station that stopped answering), and the text of any error
// that their operations pass on.
class SSHError : public std::exception {
public:
    explicit SSHError(const QString &description);

    // "the station stopped answering (<seconds> s)".
    static SSHError stationStoppedAnswering(double seconds);

    QString errorDescription() const { return description_; }
    const char *what() const noexcept override { return utf8_.constData(); }

    // The text a window or a log line shows for an error thrown by the transfer kit, the key files or
    // these operations; any other exception gives its what().
    static QString describe(const std::exception_ptr &error);

private:
    QString description_;
    QByteArray utf8_;
};
