// A transfer site's JSON record: read, written and read again, its derived texts, and the time
// arithmetic the connect step does with its numbers.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "TrevantaKit/TransferSite.h"

using TrevantaKit::TransferSite;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::optional<TransferSite> site = TransferSite::fromJsonText(FuzzCheck::bytes(data, size));
    if (!site)
        return 0;
    const std::optional<TransferSite> again = TransferSite::fromJsonText(site->toJsonText());
    FuzzCheck::require(again == site, "a site survives writing and reading");

    // The connect step's limit in milliseconds and nanoseconds; the sanitizer reports an overflow.
    if (site->connectionTimeout >= 1) {
        volatile qint64 milliseconds = site->connectionTimeout * 1000;
        volatile qint64 nanoseconds = site->connectionTimeout * 1'000'000'000;
        (void)milliseconds;
        (void)nanoseconds;
    }
    (void)site->displayName();
    (void)site->endpointKey();
    (void)site->validated();
    (void)site->expandedKeyPath();
    (void)site->trimmedRemotePath();
    (void)site->summaryLine();
    return 0;
}
