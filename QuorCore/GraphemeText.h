#pragma once

#include <QString>
#include <QStringList>

// Text measured the way a person counts characters (grapheme clusters), not in UTF-16 units.
namespace GraphemeText {
QStringList split(const QString &text);
qsizetype count(const QString &text);
} // namespace GraphemeText
