// The user's public-URL rules file, and mapping paths with whatever rules it gave.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "TrevantaKit/PublicURLMapper.h"
#include "TrevantaKit/PublicURLRuleFile.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace TrevantaKit;

// The bytes become a rule list, which must survive a round trip through JSON; paths and hosts
// taken from those same rules then go through the mapper, whose results are dropped. The log sinks
// are emptied once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<QList<PublicURLRule>> rules = PublicURLRuleFile::parse(FuzzCheck::bytes(data, size));
    if (!rules)
        return 0;
    QJsonArray array;
    for (const PublicURLRule &rule : *rules)
        array.append(rule.toJson());
    // A failed second parse is caught too, since an empty optional never equals one that holds a
    // list.
    FuzzCheck::require(PublicURLRuleFile::parse(QJsonDocument(array).toJson()) == rules,
                       "rules survive writing");

    // A few of each keep one input's work small.
    for (const PublicURLRule &rule : rules->mid(0, 4)) {
        // At most seven roots, so one input makes up to 4 rules x 4 hosts x 7 roots x 2 paths x 2
        // flags = 448 calls, each still given the full rule list.
        const QStringList paths =
            rule.webRoots.mid(0, 4) + QStringList{rule.directoryIndexRoot, QStringLiteral("/"), QString()};
        for (const QString &host : rule.hosts.mid(0, 4)) {
            for (const QString &root : paths) {
                for (const QString &path : {root, root + QStringLiteral("/a b/c.plist")}) {
                    (void)PublicURLMapper::shareURL(path, host, false, *rules);
                    (void)PublicURLMapper::shareURL(path, host, true, *rules);
                }
            }
        }
    }
    return 0;
}
