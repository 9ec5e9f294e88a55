// The site store's own file: read, written the way the store writes it and read again.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "TrevantaKit/SiteStore.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace TrevantaKit;

// libFuzzer runs this once, before the first input, so the empty sink list holds for the whole
// run.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QString reason;
    const std::optional<QList<TransferSite>> sites =
        SiteStore::decodeSitesFile(FuzzCheck::bytes(data, size), &reason);
    if (!sites) {
        FuzzCheck::require(!reason.isEmpty(), "a refused file says why");
        return 0;
    }
    // Sites are appended in list order, because the comparison below is sensitive to order.
    QJsonArray array;
    for (const TransferSite &site : *sites)
        array.append(site.toJson());
    const std::optional<QList<TransferSite>> again =
        SiteStore::decodeSitesFile(QJsonDocument(array).toJson(QJsonDocument::Indented));
    // Both sides are optionals: a refused second read fails here too, and an accepted empty list
    // must come back empty, not refused.
    FuzzCheck::require(again == sites, "the sites survive saving and loading");
    return 0;
}
