#include "TrevantaKit/PublicURLRuleFile.h"

#include "Platform/RegularFiles.h"
#include "Platform/XdgBaseFolders.h"
#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace TrevantaKit::PublicURLRuleFile {

namespace {

// A rules file is a handful of lines; anything this large is not one.
constexpr qint64 maximumFileSize = 4 * 1024 * 1024;

} // namespace

QString defaultPath() {
    return XdgBaseFolders::configHome() + QStringLiteral("/Kestrune/public-url-rules.json");
}

std::optional<QList<PublicURLRule>> parse(const QByteArray &bytes) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<PublicURLRule> rules;
    for (const QJsonValue &element : document.array()) {
        std::optional<PublicURLRule> rule =
            element.isObject() ? PublicURLRule::fromJson(element.toObject()) : std::nullopt;
        if (!rule)
            return std::nullopt;
        rules.append(*rule);
    }
    return rules;
}

QList<PublicURLRule> load(const QString &filePath) {
    const QFileInfo info(filePath);
    if (!info.exists())
        return {};
    QString problem;
    std::optional<QList<PublicURLRule>> rules;
    // Only a regular file is read, and never more of it than a rules file can be: a pipe in its
    // place would hold the reader, a device would never end.
    const std::optional<QByteArray> bytes = RegularFiles::readAll(filePath, maximumFileSize, &problem);
    if (!bytes)
        problem = QStringLiteral("not a rules file (%1)").arg(problem);
    else if (!(rules = parse(*bytes)))
        problem = QStringLiteral("expected a JSON array of rules with the keys hosts, publicBase, webRoots, "
                                 "directoryIndexBase and directoryIndexRoot");
    if (!rules) {
        Log::shared().error(QStringLiteral("transmit"),
                            QStringLiteral("Public URL rules in %1 could not be read: %2")
                                .arg(LogEscape::escaped(filePath), problem));
        return {};
    }
    return *rules;
}

} // namespace TrevantaKit::PublicURLRuleFile
