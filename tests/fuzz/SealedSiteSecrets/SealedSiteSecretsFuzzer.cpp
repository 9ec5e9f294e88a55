// The secrets a sealed sites file carries, once opened: sealed here under a fixed key so that
// every input reaches the reader of the opened bytes.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "TrevantaKit/SecureSiteDocument.h"
#include "TrevantaKit/SiteCodingError.h"

using namespace TrevantaKit;

namespace {
const QByteArray salt = QByteArrayLiteral("fuzzing-salt-16b");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const QByteArray key = SecureSiteDocument::deriveKey("fuzz", salt, 1);
    const QByteArray plaintext = FuzzCheck::bytes(data, size);
    const SecureSiteDocument::SecretsBlock block{
        SecureSiteDocument::kdfName(), 1, salt,
        SecureSiteDocument::seal(plaintext, key, QByteArray(12, 'n'))};
    FuzzCheck::require(block.ciphertext.size() == plaintext.size() + 28, "the combined layout");
    try {
        const SiteSecrets secrets = SecureSiteDocument::decryptSecrets(block, QStringLiteral("fuzz"));
        FuzzCheck::require(secrets.size() <= plaintext.size(), "no more sites than the bytes can name");
    } catch (const SecureSiteDocument::SecureDocumentError &) {
        FuzzCheck::require(false, "the right key always opens");
    } catch (const SiteCodingError &) {
    }
    return 0;
}
