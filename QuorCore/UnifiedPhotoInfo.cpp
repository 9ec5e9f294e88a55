/*
 * Turns a photo's metadata property list into labelled rows for display. The path overload reads
 * the bytes and passes them to the data overload, which parses them and fills three independent
 * lists: extra rows from the root, then composite and colour rows. Values count only if they are
 * stored as text, and fixed tables decide which keys are shown, under which label and in what
 * order.
 */
#include "QuorCore/UnifiedPhotoInfo.h"

#include "Platform/PropertyList.h"
#include "Platform/RegularFiles.h"

namespace {

// Metadata files are small; anything far larger is not one of ours and is not read into memory.
constexpr qint64 maximumMetadataBytes = 16 * 1024 * 1024;

bool isText(const QVariant &value) {
    // Compares the stored type itself, since a QVariant would also convert a number or a date to
    // text on request.
    return value.metaType().id() == QMetaType::QString;
}

bool isDictionary(const QVariant &value) {
    return value.metaType().id() == QMetaType::QVariantMap;
}

// A dictionary all of whose values are text; nothing when any value is of another kind.
std::optional<QMap<QString, QString>> allText(const QVariantMap &values) {
    QMap<QString, QString> out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // One value of another kind refuses the whole dictionary, unlike textValues, which just
        // leaves that entry out.
        if (!isText(it.value()))
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

} // namespace

UnifiedPhotoInfo::MetadataRows UnifiedPhotoInfo::metadataRows(const QString &filePath) {
    const std::optional<QByteArray> bytes = RegularFiles::readAll(filePath, maximumMetadataBytes);
    if (!bytes)
        return {};
    return metadataRows(*bytes);
}

UnifiedPhotoInfo::MetadataRows UnifiedPhotoInfo::metadataRows(const QByteArray &data) {
    const std::optional<QVariantMap> root = PropertyList::parse(data);
    if (!root)
        return {};
    MetadataRows rows;
    struct ExtraKey {
        const char *key;
        const char *label;
        const char *pluralLabel;
    };
    static constexpr ExtraKey extraKeys[] = {
        {"email", "Email", "Emails"},
        {"code", "Code", "Codes"},
        {"account", "Account", "Account"},
        {"locationid", "Location", "Location"},
    };
    for (const ExtraKey &extra : extraKeys) {
        const QVariant value = root->value(QLatin1String(extra.key));
        // A missing key yields an invalid QVariant, which fails the text test as well.
        if (!isText(value) || value.toString().isEmpty())
            continue;
        const QString text = value.toString();
        // A comma is taken as the sign of several values: "12,34" under "code" is labelled
        // "Codes", "12" is labelled "Code". The text itself stays one row and is not split.
        rows.extraRows.append(
            {QLatin1String(text.contains(QLatin1Char(',')) ? extra.pluralLabel : extra.label), text});
    }
    const QVariant composite = root->value(QStringLiteral("compositeMetaData"));
    // Without a nested dictionary the template keys are looked up in the root itself, and no
    // colour rows are made.
    if (isDictionary(composite)) {
        const QVariantMap compositeMap = composite.toMap();
        rows.compositeRows = compositeRowsFrom(textValues(compositeMap));
        const QVariant color = compositeMap.value(QStringLiteral("colorSettings"));
        if (isDictionary(color)) {
            // Colour settings are all or nothing: a single number among them leaves the colour
            // list empty, while the composite rows already set remain.
            if (const auto colorText = allText(color.toMap()))
                rows.colorRows = colorRowsFrom(*colorText);
        }
    } else {
        rows.compositeRows = compositeRowsFrom(textValues(*root));
    }
    return rows;
}

UnifiedPhotoInfo::Rows UnifiedPhotoInfo::compositeRowsFrom(const QMap<QString, QString> &values) {
    const QString subfolder = values.value(QStringLiteral("template_subfolder"));
    // The subfolder decides whether there are composite rows at all; without it even a title or
    // adjustments are ignored.
    if (subfolder.isEmpty())
        return {};
    const auto title = values.constFind(QStringLiteral("template_title"));
    // Only a missing title falls back to the subfolder; an empty one is shown as it is. With
    // subfolder "a", no title and a scale of "1.5", the rows are Template "a" and Scale "1.5".
    Rows rows{{QStringLiteral("Template"), title != values.cend() ? *title : subfolder}};
    static constexpr std::pair<const char *, const char *> adjustments[] = {
        {"adjustment_scale", "Scale"},
        {"adjustment_offsetX", "Offset X"},
        {"adjustment_offsetY", "Offset Y"},
    };
    for (const auto &[key, label] : adjustments) {
        const auto it = values.constFind(QLatin1String(key));
        if (it != values.cend())
            rows.append({QLatin1String(label), *it});
    }
    return rows;
}

UnifiedPhotoInfo::Rows UnifiedPhotoInfo::colorRowsFrom(const QMap<QString, QString> &values) {
    static constexpr std::pair<const char *, const char *> table[] = {
        {"autoEnhance", "Auto Enhance"}, {"subjectOnly", "Subject Only"}, {"brightness", "Brightness"},
        {"contrast", "Contrast"},        {"saturation", "Saturation"},    {"warmth", "Warmth"},
        {"shadows", "Shadows"},          {"highlights", "Highlights"},
    };
    Rows rows;
    // Walking the table rather than the map keeps the display order, as a QMap would give its keys
    // sorted. Absent settings get no row.
    for (const auto &[key, label] : table) {
        const auto it = values.constFind(QLatin1String(key));
        if (it != values.cend())
            rows.append({QLatin1String(label), *it});
    }
    return rows;
}

QMap<QString, QString> UnifiedPhotoInfo::textValues(const QVariantMap &values) {
    QMap<QString, QString> out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isText(it.value()))
            out.insert(it.key(), it.value().toString());
    }
    return out;
}
