/*
 * Measures a new password in grapheme clusters and compares its two entries, for both the hint
 * text and the save decision.
 */
#include "Admin/AdminPasswordRules.h"

#include <QTextBoundaryFinder>

namespace AdminPasswordRules {

int characterCount(const QString &text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0 and returns -1 past the end, so "abc" stops at 1, 2 and 3
    // and counts 3.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

std::optional<QString> problem(const QString &first, const QString &second) {
    if (first.isEmpty())
        return std::nullopt;
    if (characterCount(first) < minimumLength)
        return QStringLiteral("At least 4 characters.");
    if (second.isEmpty())
        return std::nullopt;
    if (first != second)
        return QStringLiteral("The two don\u2019t match.");
    return std::nullopt;
}

bool canSave(const QString &first, const QString &second) {
    return characterCount(first) >= minimumLength && first == second;
}

} // namespace AdminPasswordRules
