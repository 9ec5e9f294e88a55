#pragma once

#include "FuzzCheck.h"

#include "QuorCore/QuorTemplateSerializer.h"

// Shared by the template and order fuzz targets: the template writer, given no edits, must give back
// every byte it read, whatever the document holds.
namespace QuorOrderFuzz {

inline void requireUnchangedWithoutEdits(const QByteArray &input) {
    const std::optional<QString> text = QuorTemplateSerializer::sourceText(input);
    if (!text)
        return; // refused as not UTF-8: nothing is written
    const auto written = QuorTemplateSerializer::applyEditsToText(*text, {}, {}, {}, {}, {});
    FuzzCheck::require(written.hasValue(), "a document without edits is always written");
    FuzzCheck::require(written.value().toUtf8() == input, "no edits give back the input byte for byte");
}

} // namespace QuorOrderFuzz
