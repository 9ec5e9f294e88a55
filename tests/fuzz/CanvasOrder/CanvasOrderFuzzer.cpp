// Canvas order files come from other programs: the reader must never crash, read a document the same
// way twice (identifiers aside), and the template writer given the same bytes and no edits must give
// them back unchanged.
#include "QuorOrderFuzz.h"

#include "QuorCore/QuorCanvasParser.h"
#include "QuorLog/Log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    const QByteArray input = FuzzCheck::bytes(data, size);
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/fuzz/order.xml"));
    QuorCanvasParser first;
    const auto a = first.parse(input, url);
    QuorCanvasParser second;
    const auto b = second.parse(input, url);
    FuzzCheck::require(a.hasValue() == b.hasValue(), "the same document reads the same way twice");
    if (a) {
        FuzzCheck::require(a->name == b->name && a->extras == b->extras && a->whatToPrint == b->whatToPrint &&
                               a->templates.size() == b->templates.size() &&
                               a->destinations.size() == b->destinations.size(),
                           "the same canvas twice");
        FuzzCheck::require(!a->name.isEmpty(), "a canvas always has a name");
        for (const QuorCanvasTemplate &t : a->templates)
            FuzzCheck::require(!t.role.isEmpty(), "a template always has a role");
    }
    QuorOrderFuzz::requireUnchangedWithoutEdits(input);
    return 0;
}
