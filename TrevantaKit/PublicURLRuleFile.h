#pragma once

#include "TrevantaKit/PublicURLRule.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace TrevantaKit {

// The user's public-URL rules: a JSON array of rule objects in
// "$XDG_CONFIG_HOME/Kestrune/public-url-rules.json". The program names no servers of its own.
namespace PublicURLRuleFile {

QString defaultPath();
// Nothing when the bytes are not an array of complete rules.
std::optional<QList<PublicURLRule>> parse(const QByteArray &bytes);
// The rules of the file; a missing file gives none quietly, an unreadable one none with an error
// line in the log.
QList<PublicURLRule> load(const QString &filePath = defaultPath());

} // namespace PublicURLRuleFile

} // namespace TrevantaKit
