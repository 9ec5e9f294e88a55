#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace TrevantaKit {

// Sealing or opening the secrets of a sites file failed below the file's own errors: no random
// bytes, a key that could not be derived, an iteration count out of range (invalidValue), or
// opened secrets that are not the expected JSON (dataCorrupted).
class SiteCodingError : public std::exception {
public:
    enum class Case { invalidValue, dataCorrupted };

    SiteCodingError(Case c, const QString &detail);
    Case errorCase() const { return case_; }
    QString errorDescription() const;
    const QString &detail() const { return detail_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    Case case_;
    QString detail_;
    QByteArray utf8_;
};

} // namespace TrevantaKit
