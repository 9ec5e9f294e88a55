/*
 * Turns what is known about a photo into an ordered list of text entries, then lays those out as
 * labels. The formatting functions return nothing for unusable input, and the list builder uses
 * that to leave the row out. The widget reads the entries once, while it is constructed, and keeps
 * no copy of the info, so changed info needs a new widget.
 */
#include "QuorUIKit/PhotoInfoList.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

std::optional<QString> PhotoInfoList::formatDuration(std::optional<double> seconds) {
    // The negated comparison and the finite check turn away NaN as well as zero and negative
    // durations.
    if (!seconds || !std::isfinite(*seconds) || !(*seconds > 0))
        return std::nullopt;
    // Far beyond any real recording, and still a 64-bit whole number after rounding.
    const double clamped = std::min(*seconds, 9.0e15);
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and reads
    // "1:00" rather than "0:60". A duration of 3725 reads "62:05", and 0.3 reads "0:00".
    const qint64 whole = qint64(std::llround(clamped));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> PhotoInfoList::formatDimensions(const std::optional<UnifiedPhotoInfo::Dimensions> &d) {
    if (!d || d->width < 1 || d->height < 1)
        return std::nullopt;
    return QString::number(d->width) + QStringLiteral(" \u00d7 ") + QString::number(d->height) +
           QStringLiteral(" px");
}

std::optional<QString> PhotoInfoList::formatFileSize(std::optional<qint64> bytes, const QLocale &locale) {
    if (!bytes || *bytes < 1)
        return std::nullopt;
    // SI units step by 1000, not 1024, so 1,500,000 bytes show as 1.5 MB, followed by the exact
    // count.
    return locale.formattedDataSize(*bytes, 1, QLocale::DataSizeSIFormat) + QStringLiteral(" (") +
           locale.toString(*bytes) + QStringLiteral(" bytes)");
}

QString PhotoInfoList::formatDate(const QDateTime &date, const QLocale &locale) {
    // Date and time are both taken from the converted value, because the conversion can cross
    // midnight: 23:30 UTC is 01:30 on the next day at UTC+2.
    const QDateTime local = date.toLocalTime();
    // The locale's long time without its zone name: hours, minutes and seconds.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The zone marker `t` may stand at either end of a locale's pattern, so both ends are stripped
    // along with their spaces: "h:mm:ss AP t" becomes "h:mm:ss AP".
    timeFormat.remove(QRegularExpression(QStringLiteral("^\\s*t+\\s*|\\s*t+\\s*$")));
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), timeFormat);
}

QList<PhotoInfoList::Entry> PhotoInfoList::entries(const UnifiedPhotoInfo &info, const QLocale &locale) {
    using Kind = Entry::Kind;
    QList<Entry> out;
    // The name row is added even when the title is empty, so the list always has at least one
    // entry.
    out.append({Kind::row, QStringLiteral("Name"), info.title});
    // A subtitle equal to the title would only repeat the row above.
    if (info.subtitle && !info.subtitle->isEmpty() && *info.subtitle != info.title)
        out.append({Kind::row, QStringLiteral("Original"), *info.subtitle});
    if (const auto text = formatDimensions(info.dimensions))
        out.append({Kind::row, QStringLiteral("Dimensions"), *text});
    if (const auto text = formatFileSize(info.fileSize, locale))
        out.append({Kind::row, QStringLiteral("File size"), *text});
    if (info.fileType && !info.fileType->isEmpty())
        out.append({Kind::row, QStringLiteral("Type"), *info.fileType});
    if (info.capturedDate)
        out.append({Kind::row, QStringLiteral("Date captured"), formatDate(*info.capturedDate, locale)});
    if (info.modifiedDate)
        out.append({Kind::row, QStringLiteral("Date modified"), formatDate(*info.modifiedDate, locale)});
    if (const auto text = formatDuration(info.duration))
        out.append({Kind::row, QStringLiteral("Duration"), *text});
    for (const auto &row : info.extraRows)
        out.append({Kind::row, row.label, row.value});
    // An empty group adds no heading either. The key doubles as the source text, so it is shown as
    // it stands when no translation is loaded.
    const auto section = [&out](const char *key, const UnifiedPhotoInfo::Rows &rows) {
        if (rows.isEmpty())
            return;
        out.append({Kind::heading, QCoreApplication::translate("PhotoInfoList", key), {}});
        for (const auto &row : rows)
            out.append({Kind::sectionRow, row.label, row.value});
    };
    section("compositeMetaData", info.compositeRows);
    section("colorSettings", info.colorRows);
    return out;
}

PhotoInfoListView::PhotoInfoListView(const UnifiedPhotoInfo &info, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QFont small = font();
    // Shrinks the text slightly but not below 6 points: 13 becomes 11.96, while 6 stays 6 instead
    // of 5.52.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.92));
    for (const PhotoInfoList::Entry &entry : PhotoInfoList::entries(info)) {
        if (entry.kind == PhotoInfoList::Entry::Kind::heading) {
            auto *heading = new QLabel(entry.label);
            QFont f = small;
            f.setWeight(QFont::Medium);
            heading->setFont(f);
            // Plain text is forced on the labels because Qt would otherwise guess the format and
            // could render tag-like metadata as markup.
            heading->setTextFormat(Qt::PlainText);
            heading->setContentsMargins(0, 4, 0, 0);
            heading->setObjectName(QStringLiteral("infoHeading"));
            column->addWidget(heading);
            continue;
        }
        // The labels start without a parent; adding the row to the column below hands them to this
        // widget, which then deletes them with itself.
        auto *row = new QHBoxLayout;
        if (entry.kind == PhotoInfoList::Entry::Kind::sectionRow)
            row->setContentsMargins(16, 0, 0, 0);
        auto *label = new QLabel(entry.label);
        label->setObjectName(QStringLiteral("infoLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setFont(small);
        label->setWordWrap(true);
        // A fixed width lines the values up across rows; section rows shift as a whole by their
        // 16-point indent.
        label->setFixedWidth(110);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setForegroundRole(QPalette::PlaceholderText);
        auto *value = new QLabel(entry.value);
        value->setObjectName(QStringLiteral("infoValue"));
        value->setTextFormat(Qt::PlainText);
        value->setFont(small);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(label, 0, Qt::AlignTop);
        // The value takes the remaining width, and top alignment keeps the label beside the first
        // line of a wrapped value.
        row->addWidget(value, 1, Qt::AlignTop);
        column->addLayout(row);
    }
    // Absorbs spare height at the bottom, so the rows stay packed at the top.
    column->addStretch(1);
}
