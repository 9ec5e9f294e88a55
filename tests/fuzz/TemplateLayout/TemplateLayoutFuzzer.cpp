// Template layout files come from anywhere: the reader must never crash on them, read the same
// document the same way twice, and the in-place writer must leave every byte it was not asked to
// change; an edit of one layer's frame touches nothing outside that attribute's value.
#include "QuorOrderFuzz.h"

#include "QuorCore/QuorTemplateParser.h"
#include "QuorLog/Log.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    const QByteArray input = FuzzCheck::bytes(data, size);
    QuorTemplateParser first;
    const auto a = first.parse(input);
    QuorTemplateParser second;
    const auto b = second.parse(input);
    FuzzCheck::require(a.hasValue() == b.hasValue(), "the same document reads the same way twice");
    if (a) {
        FuzzCheck::require(a->layers.size() == b->layers.size(), "the same layers twice");
        FuzzCheck::require(a->size.width() == b->size.width() || a->size.width() != a->size.width(),
                           "the same page size twice");
    }

    QuorOrderFuzz::requireUnchangedWithoutEdits(input);

    const std::optional<QString> text = QuorTemplateSerializer::sourceText(input);
    if (!text)
        return 0;
    const auto edited =
        QuorTemplateSerializer::applyEditsToText(*text, {{0, QRectF(1, 2, 3, 4)}}, {}, {}, {}, {});
    if (edited) {
        // The new value replaced one attribute value: the text before it and after it are unchanged.
        const QString &out = edited.value();
        qsizetype prefix = 0;
        while (prefix < text->size() && prefix < out.size() && (*text)[prefix] == out[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < text->size() - prefix && suffix < out.size() - prefix &&
               (*text)[text->size() - 1 - suffix] == out[out.size() - 1 - suffix])
            ++suffix;
        const QString inserted = out.mid(prefix, out.size() - prefix - suffix);
        FuzzCheck::require(QStringLiteral("{{1, 2}, {3, 4}}").contains(inserted),
                           "a frame edit changes only the frame's value");
    }
    const auto removed = QuorTemplateSerializer::removeLayerFromText(*text, 0);
    if (removed)
        FuzzCheck::require(removed.value().size() < text->size(), "removing a layer takes text away");
    return 0;
}
