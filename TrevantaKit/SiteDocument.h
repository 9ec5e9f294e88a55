#pragma once

#include "TrevantaKit/TransferSite.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace TrevantaKit {

// Exported sites files: writes the plain form (version 1) and reads the sites of every version,
// and also of the site store's own file, a bare array of sites. Nothing here keeps state or writes
// a file; any thread may call it.
namespace SiteDocument {

QString formatIdentifier();
inline constexpr qint64 currentVersion = 1;
QString fileExtension();

struct Envelope {
    QString format;
    qint64 version = 0;
    QDateTime exportedAt;
    std::optional<QString> exportedBy;
    QList<TransferSite> sites;

    // Without "secrets"; the caller adds it for the sealed form.
    QJsonObject toJson() const;
    // Every required key present with its type, the date an internet date-time in whole seconds,
    // every site readable; unknown keys are ignored.
    static std::optional<Envelope> fromJson(const QJsonObject &object);
};

class DocumentError : public std::exception {
public:
    enum class Case { unrecognizedFormat, noValidSites };

    explicit DocumentError(Case c);
    Case errorCase() const { return case_; }
    QString errorDescription() const;
    QString recoverySuggestion() const;
    const char *what() const noexcept override { return utf8_.constData(); }
    bool operator==(const DocumentError &other) const { return case_ == other.case_; }

private:
    Case case_;
    QByteArray utf8_;
};

// Throws only what the JSON writer could; with Qt's writer that is nothing.
QByteArray encode(const QList<TransferSite> &sites, const std::optional<QString> &exportedBy);
// The usable sites of the file, in file order and exactly as read. Throws DocumentError.
QList<TransferSite> decode(const QByteArray &bytes);
// Throws DocumentError(noValidSites) when none is left.
QList<TransferSite> usableSites(const QList<TransferSite> &sites);
bool isUsable(const TransferSite &site);

QString suggestedFileName(const QList<TransferSite> &sites);
QString sanitizedFileName(const QString &name);

// The pretty-printed, key-sorted text every sites file is written in.
QByteArray documentText(const QJsonObject &object);
// An internet date-time with whole seconds and a zone ("2025-03-01T09:30:00Z", "…+01:00").
std::optional<QDateTime> parseDate(const QString &text);
QString dateText(const QDateTime &date);

} // namespace SiteDocument

} // namespace TrevantaKit
