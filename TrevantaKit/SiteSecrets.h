#pragma once

#include <QMap>
#include <QString>
#include <QUuid>

namespace TrevantaKit {

// Secrets travelling with exported sites: site id → purpose name ("password", "keyPassphrase")
// → secret text. Purpose names pass through unchecked; the import skips the ones it doesn't know.
using SiteSecrets = QMap<QUuid, QMap<QString, QString>>;

} // namespace TrevantaKit
