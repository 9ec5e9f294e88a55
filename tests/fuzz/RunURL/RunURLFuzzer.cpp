// URLs reach the running copy from any local program through the single-instance socket and from
// the command line; only "kestrune://run" URLs may start anything.
#include "FuzzCheck.h"

#include "App/RunURL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(FuzzCheck::bytes(data, size));
    (void)RunURL::isURL(text);
    (void)RunURL::schemeOf(text);
    (void)RunURL::hostOf(text);
    (void)RunURL::queryValue(text, QStringLiteral("trigger"));
    const QString trigger = RunURL::triggerText(text);
    if (RunURL::isRunURL(text)) {
        FuzzCheck::require(text.size() <= RunURL::maximumLength, "a run URL is within the length limit");
        FuzzCheck::require(RunURL::schemeOf(text) == RunURL::scheme, "a run URL has our scheme");
        FuzzCheck::require(RunURL::hostOf(text) == RunURL::runHost, "a run URL has the run host");
        FuzzCheck::require(FuzzCheck::oneLogLine(text), "a run URL holds no control characters");
    }
    if (!RunURL::queryValue(text, QStringLiteral("trigger")))
        FuzzCheck::require(trigger == QStringLiteral("manual"), "no trigger item reads as manual");
    return 0;
}
