// A photo's outside bytes: its metadata property list read into info rows, and the image itself
// (type, orientation tag, scaled thumbnail) read by the image helpers.
#include "FuzzCheck.h"

#include "QuorCore/ImageFiles.h"
#include "QuorCore/UnifiedPhotoInfo.h"
#include "QuorLog/Log.h"

#include <QImageReader>
#include <QSet>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Log::shared().setSinks({});
    // A few megabytes of pixels are plenty to reach every decoder path; larger claims are refused.
    QImageReader::setAllocationLimit(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);

    const UnifiedPhotoInfo::MetadataRows rows = UnifiedPhotoInfo::metadataRows(bytes);
    static const QSet<QString> extraLabels{"Email", "Emails", "Code", "Codes", "Account", "Location"};
    FuzzCheck::require(rows.extraRows.size() <= 4, "at most one row per contact key");
    for (const auto &row : rows.extraRows)
        FuzzCheck::require(extraLabels.contains(row.label) && !row.value.isEmpty(), "contact rows are known");
    FuzzCheck::require(rows.compositeRows.size() <= 4, "at most four template rows");
    FuzzCheck::require(rows.compositeRows.isEmpty() || rows.compositeRows.first().label == "Template",
                       "the template row comes first");
    FuzzCheck::require(rows.colorRows.size() <= 8, "at most eight colour rows");

    const auto type = ImageFiles::contentType(bytes);
    FuzzCheck::require(!type || ImageFiles::isImageType(*type), "a data type is an image type");
    (void)ImageFiles::isRawImage(bytes);

    const auto thumbnail = ImageFiles::thumbnail(bytes, 64);
    if (thumbnail)
        FuzzCheck::require(thumbnail->width() <= 64 && thumbnail->height() <= 64 && !thumbnail->isNull(),
                           "a thumbnail keeps within its maximum");
    const auto oriented = ImageFiles::orientedImage(bytes);
    if (oriented)
        FuzzCheck::require(!oriented->isNull(), "an oriented image has pixels");
    return 0;
}
