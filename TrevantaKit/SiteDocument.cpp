/*
 * Turns a list of sites into the JSON text of a sites file and back. encode() fills an Envelope
 * stamped with the current UTC time and passes its JSON to documentText(); decode() parses the
 * bytes, takes either an envelope object or a bare array, and sends the sites through
 * usableSites(). The parsing helpers report malformed input as an empty optional, which decode()
 * turns into a DocumentError. One unreadable site rejects the whole file, while a readable but
 * incomplete one is only dropped.
 */
#include "TrevantaKit/SiteDocument.h"

#include "QuorLog/Log.h"
#include "TrevantaKit/Whitespace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace TrevantaKit::SiteDocument {

namespace {

const QString category = QStringLiteral("transmit");

// A whole number inside the signed 64-bit range; JSON numbers arrive as doubles.
std::optional<qint64> integerValue(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limits sit just inside the signed 64-bit range (about 9.22e18), so the cast below can't
    // overflow. 1.5 fails the trunc test; 2.0 passes as 2.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    // A double rounds whole numbers beyond 2^53, so it serves only the checks; toInteger() gives
    // the exact value when the parser kept an integer.
    return value.toInteger(static_cast<qint64>(number));
}

std::optional<QList<TransferSite>> sitesFromArray(const QJsonArray &array) {
    QList<TransferSite> sites;
    sites.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        std::optional<TransferSite> site = TransferSite::fromJson(element.toObject());
        if (!site)
            return std::nullopt;
        sites.append(*site);
    }
    return sites;
}

} // namespace

QString formatIdentifier() {
    return QStringLiteral("com.orlenza.trevanta.sites");
}

QString fileExtension() {
    return QStringLiteral("quorsites");
}

// The pattern checks the shape, QDate and QTime the ranges, and the result is converted to UTC:
// "2025-03-01T09:30:00+01:00" has an offset of 3600 seconds and comes back as 08:30:00 UTC.
// February 30 or a seconds value of 60 yields nothing.
std::optional<QDateTime> parseDate(const QString &text) {
    // Qt's own ISO reader also takes fractions, missing zones and other shapes.
    static const QRegularExpression pattern(
        QStringLiteral("\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(Z|([+-])([0-9]{"
                       "2}):([0-9]{2}))\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(7) != QLatin1String("Z")) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives (5 * 60 + 30) * 60 * -1 =
        // -19800.
        offset = (hours * 60 + minutes) * 60 * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    // An offset such as +23:59 passes the check above but lies outside the range QTimeZone
    // supports, which makes the date-time invalid.
    const QDateTime dateTime(date, time, QTimeZone(offset));
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime.toUTC();
}

// The Z is literal text and holds true only because toUTC() comes first. Fractions of a second are
// dropped, not rounded.
QString dateText(const QDateTime &date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QByteArray documentText(const QJsonObject &object) {
    // QJsonObject keeps its keys sorted, which is the order the files are written in.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QJsonObject Envelope::toJson() const {
    QJsonObject object;
    object.insert(QStringLiteral("exportedAt"), dateText(exportedAt));
    // Without an exporter the key is left out rather than written as null; fromJson() reads both
    // as no exporter.
    if (exportedBy)
        object.insert(QStringLiteral("exportedBy"), *exportedBy);
    object.insert(QStringLiteral("format"), format);
    QJsonArray array;
    for (const TransferSite &site : sites)
        array.append(site.toJson());
    object.insert(QStringLiteral("sites"), array);
    object.insert(QStringLiteral("version"), version);
    return object;
}

// For format and version only the types are checked here; decode() judges the values.
std::optional<Envelope> Envelope::fromJson(const QJsonObject &object) {
    Envelope envelope;
    const QJsonValue format = object.value(QStringLiteral("format"));
    const QJsonValue exportedAt = object.value(QStringLiteral("exportedAt"));
    const QJsonValue exportedBy = object.value(QStringLiteral("exportedBy"));
    const QJsonValue sites = object.value(QStringLiteral("sites"));
    const std::optional<qint64> version = integerValue(object.value(QStringLiteral("version")));
    if (!format.isString() || !exportedAt.isString() || !sites.isArray() || !version)
        return std::nullopt;
    if (!exportedBy.isUndefined() && !exportedBy.isNull() && !exportedBy.isString())
        return std::nullopt;
    const std::optional<QDateTime> date = parseDate(exportedAt.toString());
    std::optional<QList<TransferSite>> list = sitesFromArray(sites.toArray());
    if (!date || !list)
        return std::nullopt;
    envelope.format = format.toString();
    envelope.version = *version;
    envelope.exportedAt = *date;
    if (exportedBy.isString())
        envelope.exportedBy = exportedBy.toString();
    envelope.sites = std::move(*list);
    return envelope;
}

// errorDescription() reads case_, so case_ must stay declared before utf8_.
DocumentError::DocumentError(Case c) : case_(c), utf8_(errorDescription().toUtf8()) {}

QString DocumentError::errorDescription() const {
    switch (case_) {
    case Case::unrecognizedFormat:
        return QStringLiteral("This isn\u2019t a Trevanta sites file.");
    case Case::noValidSites:
        return QStringLiteral("This file contains no usable sites.");
    }
    return {};
}

QString DocumentError::recoverySuggestion() const {
    switch (case_) {
    case Case::unrecognizedFormat:
        return QStringLiteral(
            "Choose a file exported from Trevanta (.quorsites), or the app\u2019s own Sites.json.");
    case Case::noValidSites:
        return QStringLiteral("A site needs at least a host name and a username.");
    }
    return {};
}

// Sites are written unfiltered: one without a host goes into the file and is dropped when decode()
// reads it.
QByteArray encode(const QList<TransferSite> &sites, const std::optional<QString> &exportedBy) {
    Envelope envelope;
    envelope.format = formatIdentifier();
    envelope.version = currentVersion;
    envelope.exportedAt = QDateTime::currentDateTimeUtc();
    envelope.exportedBy = exportedBy;
    envelope.sites = sites;
    return documentText(envelope.toJson());
}

QList<TransferSite> decode(const QByteArray &bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw DocumentError(DocumentError::Case::unrecognizedFormat);

    if (document.isObject()) {
        const std::optional<Envelope> envelope = Envelope::fromJson(document.object());
        // A missing key, a bad date, an unreadable site and a foreign format value all end in the
        // same error.
        if (!envelope || envelope->format != formatIdentifier())
            throw DocumentError(DocumentError::Case::unrecognizedFormat);
        // A higher version is still read as long as the keys fromJson() requires are there. Lower
        // numbers, zero and negatives included, pass without a log line.
        if (envelope->version > currentVersion) {
            Log::shared().info(category, QStringLiteral("Importing a v%1 sites file on a v%2 reader; "
                                                        "unknown fields ignored.")
                                             .arg(envelope->version)
                                             .arg(currentVersion));
        }
        return usableSites(envelope->sites);
    }
    // The site store's own file.
    const std::optional<QList<TransferSite>> sites =
        document.isArray() ? sitesFromArray(document.array()) : std::nullopt;
    if (!sites)
        throw DocumentError(DocumentError::Case::unrecognizedFormat);
    return usableSites(*sites);
}

// Trimming serves only the emptiness test: a host of blanks fails, while " nas" passes and keeps
// its space.
bool isUsable(const TransferSite &site) {
    return !Whitespace::trimmed(site.host).isEmpty() && !Whitespace::trimmed(site.username).isEmpty() &&
           site.port >= 1 && site.port <= 65535;
}

QList<TransferSite> usableSites(const QList<TransferSite> &sites) {
    QList<TransferSite> usable;
    for (const TransferSite &site : sites) {
        if (isUsable(site))
            usable.append(site);
    }
    // An empty input list ends here too, so a file with no sites at all is refused rather than
    // imported as nothing.
    if (usable.isEmpty())
        throw DocumentError(DocumentError::Case::noValidSites);
    if (usable.size() < sites.size()) {
        Log::shared().info(category, QStringLiteral("Skipped %1 incomplete site(s) while importing.")
                                         .arg(sites.size() - usable.size()));
    }
    return usable;
}

QString suggestedFileName(const QList<TransferSite> &sites) {
    const QString base =
        sites.size() == 1 ? sanitizedFileName(sites.first().displayName()) : QStringLiteral("Trevanta Sites");
    return base + QLatin1Char('.') + fileExtension();
}

// Path separators and the other characters Windows forbids in file names become hyphens, so
// "web/db:1" turns into "web-db-1". "Site" stands in only for an empty or blank name; "//" gives
// "--" and is kept.
QString sanitizedFileName(const QString &name) {
    QString text = name;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        text.replace(c, QLatin1Char('-'));
    text = text.trimmed();
    return text.isEmpty() ? QStringLiteral("Site") : text;
}

} // namespace TrevantaKit::SiteDocument
