// A sites file from another installation: its sites (plain, sealed or the store's bare array), its
// secrets block, and opening that block with a passphrase.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "TrevantaKit/SecureSiteDocument.h"
#include "TrevantaKit/SiteCodingError.h"
#include "TrevantaKit/SiteDocument.h"

using namespace TrevantaKit;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    try {
        const QList<TransferSite> sites = SiteDocument::decode(bytes);
        FuzzCheck::require(!sites.isEmpty(), "a decoded file has usable sites");
        for (const TransferSite &site : sites)
            FuzzCheck::require(SiteDocument::isUsable(site), "only usable sites are returned");
        // What was read is written and read back unchanged.
        FuzzCheck::require(SiteDocument::decode(SiteDocument::encode(sites, QStringLiteral("fuzz"))) == sites,
                           "sites survive writing and reading");
        (void)SiteDocument::suggestedFileName(sites);
    } catch (const SiteDocument::DocumentError &) {
    }

    const std::optional<SecureSiteDocument::SecretsBlock> block = SecureSiteDocument::secretsBlock(bytes);
    if (!block)
        return 0;
    FuzzCheck::require(SecureSiteDocument::SecretsBlock::fromJson(block->toJson()) == block,
                       "a secrets block survives writing and reading");
    // Big counts are refused or slow by design; the fuzzer keeps to small ones.
    if (block->iterations > 64)
        return 0;
    try {
        (void)SecureSiteDocument::decryptSecrets(*block, QStringLiteral("fuzz"));
    } catch (const SecureSiteDocument::SecureDocumentError &) {
    } catch (const SiteCodingError &) {
    }
    return 0;
}
