#pragma once

#include <QString>

namespace TrevantaKit {

// The kit trims the space separators and the horizontal tab only: a line break is content.
namespace Whitespace {
bool isTrimmable(char32_t c);
QString trimmed(const QString &text);
} // namespace Whitespace

} // namespace TrevantaKit
