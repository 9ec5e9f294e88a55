#pragma once

#include "QuorCore/UnifiedPhotoInfo.h"

#include <QLocale>
#include <QWidget>

#include <optional>

// The label–value rows that tell what is known about one photo, in a fixed order, with sizes,
// dates and durations written for the user's locale.
namespace PhotoInfoList {

struct Entry {
    enum class Kind { row, heading, sectionRow };
    Kind kind = Kind::row;
    QString label;
    QString value;
    bool operator==(const Entry &) const = default;
};

QList<Entry> entries(const UnifiedPhotoInfo &info, const QLocale &locale = QLocale());

// Whole seconds (halves away from zero) as minutes and two-digit seconds; minutes are not capped.
// Nothing for a duration that is absent, not finite or not above 0.
std::optional<QString> formatDuration(std::optional<double> seconds);
// "6000 × 4000 px"; nothing unless both sides are at least 1.
std::optional<QString> formatDimensions(const std::optional<UnifiedPhotoInfo::Dimensions> &dimensions);
// "1.2 MB (1,234,567 bytes)"; nothing unless at least one byte.
std::optional<QString> formatFileSize(std::optional<qint64> bytes, const QLocale &locale = QLocale());
QString formatDate(const QDateTime &date, const QLocale &locale = QLocale());

} // namespace PhotoInfoList

// The rows as a column of labels (110 points wide, secondary colour) and selectable values.
class PhotoInfoListView : public QWidget {
    Q_OBJECT
public:
    explicit PhotoInfoListView(const UnifiedPhotoInfo &info, QWidget *parent = nullptr);
};
