#pragma once

#include <QString>

#include <optional>

// What a new admin password must be, counted the way a person counts characters (an emoji or a
// letter with its accents is one character, however many code units it takes).
namespace AdminPasswordRules {

inline constexpr int minimumLength = 4;

// The number of user-perceived characters (grapheme clusters).
int characterCount(const QString &text);

// The red line under the two password fields, or none while there is nothing to say yet.
std::optional<QString> problem(const QString &first, const QString &second);

// Whether the pair may be saved: long enough and typed the same twice (compared exactly, so the
// same word in two Unicode spellings does not match).
bool canSave(const QString &first, const QString &second);

} // namespace AdminPasswordRules
