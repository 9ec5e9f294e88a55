// Package order files come from other programs: the reader must never crash, read a document the same
// way twice (identifiers aside), and the template writer given the same bytes and no edits must give
// them back unchanged.
#include "QuorOrderFuzz.h"

#include "QuorCore/QuorPackageParser.h"
#include "QuorLog/Log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    const QByteArray input = FuzzCheck::bytes(data, size);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/fuzz/package.xml"));
    QuorPackageParser first;
    const auto a = first.parse(input, url);
    QuorPackageParser second;
    const auto b = second.parse(input, url);
    FuzzCheck::require(a.hasValue() == b.hasValue(), "the same document reads the same way twice");
    if (a) {
        FuzzCheck::require(a->name == b->name && a->plucode == b->plucode && a->flatPrice == b->flatPrice &&
                               a->extras == b->extras && a->prices.size() == b->prices.size() &&
                               a->canvases.size() == b->canvases.size(),
                           "the same package twice");
        for (const QuorCanvas &canvas : a->canvases)
            FuzzCheck::require(canvas.id == url && !canvas.name.isEmpty(),
                               "every canvas names its package file");
    }
    QuorOrderFuzz::requireUnchangedWithoutEdits(input);
    return 0;
}
