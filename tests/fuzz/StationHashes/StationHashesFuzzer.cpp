// The Backup Station's answer to a question about contents: "<sha256>  ./<name>" entries, each ended
// by a NUL. A station deletes a photo only when the hash read here matches its own, so a damaged
// answer must never yield a hash that isn't one, nor a name that wasn't answered.
#include "FuzzCheck.h"

#include "QuorLog/Log.h"
#include "RemoteStation/SSHBackupStationLink.h"

#include <QFile>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray answer = FuzzCheck::bytes(data, size);
    const QHash<QString, QByteArray> hashes = SSHBackupStationLink::parseHashAnswer(answer);
    FuzzCheck::require(hashes.size() <= answer.count('\0') + 1, "at most one hash an entry");

    QByteArray written;
    for (auto it = hashes.cbegin(); it != hashes.cend(); ++it) {
        const QByteArray &hex = it.value();
        FuzzCheck::require(
            hex.size() == 64 &&
                std::all_of(hex.cbegin(), hex.cend(),
                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
            "a hash is 64 lower-case hex digits");
        FuzzCheck::require(!it.key().isEmpty(), "an answered name is never empty");
        const QByteArray name = QFile::encodeName(it.key());
        FuzzCheck::require(!name.contains('\0'), "a name holds no NUL");
        written += hex + "  ./" + name + '\0';
    }
    FuzzCheck::require(SSHBackupStationLink::parseHashAnswer(written) == hashes,
                       "an answer survives writing and reading");
    return 0;
}
