// Share addresses as typed, stored or announced: every reading of them, and the password removal
// that stands between an address and every log, file and command line.
#include "FuzzCheck.h"

#include "Platform/ShareAddress.h"
#include "Platform/ShareURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString url = QString::fromUtf8(FuzzCheck::bytes(data, size));

    const std::optional<QString> authority = ShareURL::authority(url);
    if (authority) {
        (void)ShareURL::userInfo(*authority);
        (void)ShareURL::hostAndPort(*authority);
    }
    (void)ShareURL::authorityStart(url);
    (void)ShareURL::portText(url);
    (void)ShareURL::rawHost(url);
    (void)ShareURL::decodedHost(url);
    (void)ShareURL::stationName(url);
    (void)ShareURL::percentDecoded(url);

    const QString redacted = ShareAddress::withoutPassword(url);
    FuzzCheck::require(ShareAddress::withoutPassword(redacted) == redacted,
                       "removing the password twice changes nothing");
    FuzzCheck::require(redacted.size() <= url.size(), "removal only removes");
    return 0;
}
