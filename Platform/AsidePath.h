#pragma once

#include <QString>

// Where a stored file that cannot be used is kept instead of being overwritten or deleted.
namespace AsidePath {

// A free name beside the file: "<file>.unreadable-<yyyyMMdd-HHmmss>", with "-2", "-3" … added when
// that name is taken.
QString forUnreadable(const QString &filePath);

} // namespace AsidePath
