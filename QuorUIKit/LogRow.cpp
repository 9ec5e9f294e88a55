/*
 * Supplies the text, colour and font that the console's list model asks for, row by row.
 */
#include "QuorUIKit/LogRow.h"

#include <QFontDatabase>

QString LogRow::text(const LogEntry &entry) {
    return entry.formattedLine();
}

QColor LogRow::color(LogLevel level, const QPalette &palette) {
    switch (level) {
    case LogLevel::error:
        return QColor(Qt::red);
    case LogLevel::info:
        return palette.color(QPalette::Text);
    // Leaving the switch lets debug share the final return with any value outside the named
    // levels.
    case LogLevel::debug:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

QFont LogRow::font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    return font;
}
