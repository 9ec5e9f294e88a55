// A log file as the log viewer reads it: the whole file decoded as UTF-8 (refused when it is not),
// split into lines, filtered by level markers and a search text, and each line given its colour.
#include "FuzzCheck.h"

#include "QuorUIKit/LogViewerFilter.h"
#include "QuorUIKit/MacLogTextView.h"

#include <QDir>
#include <QTemporaryFile>

namespace {
QTemporaryFile *logFile = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // In memory where there is such a folder: a file on disk makes every run wait for it.
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    logFile = new QTemporaryFile(folder + QStringLiteral("/kestrune-fuzz-viewer-XXXXXX"));
    if (!logFile->open())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    logFile->resize(0);
    logFile->seek(0);
    if (logFile->write(bytes) != bytes.size() || !logFile->flush())
        std::abort();

    const std::optional<QStringList> lines = LogViewerLines::read(logFile->fileName());
    const std::optional<QString> text = LogViewerLines::decode(bytes);
    FuzzCheck::require(lines.has_value() == text.has_value(), "the file reads as its bytes decode");
    if (!lines)
        return 0;

    static const QByteArray bom("\xef\xbb\xbf");
    const QByteArray again = text->toUtf8();
    FuzzCheck::require(again == bytes || bom + again == bytes, "accepted text is the file's text");
    FuzzCheck::require(lines->size() == text->count(QLatin1Char('\n')) + 1,
                       "one line per line feed, plus one");
    for (const QString &line : *lines)
        FuzzCheck::require(!line.contains(QLatin1Char('\n')), "no line holds a line feed");

    // The first line doubles as a search text, so searches meet the lines they came from.
    const QString search = lines->first().left(8);
    const struct {
        bool e, i, d;
    } toggles[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    const QStringList all = LogViewerFilter().filteredLines(*lines);
    for (const auto &t : toggles) {
        const LogViewerFilter filter{search, t.e, t.i, t.d};
        const QStringList shown = filter.filteredLines(*lines);
        FuzzCheck::require(shown.size() <= all.size(), "a narrower filter never shows more");
        for (const QString &line : shown)
            FuzzCheck::require(!LogViewerLines::isBlank(line), "blank lines are never shown");
    }
    const QColor e(Qt::red), i(Qt::blue), d(Qt::gray), l(Qt::black);
    for (const QString &line : all) {
        const QColor color = MacLogTextView::colorFor(line, e, i, d, l);
        FuzzCheck::require(color == e || color == i || color == d || color == l, "every line has a colour");
    }
    (void)LogViewerLines::counterText(all.size(), lines->size());
    (void)LogViewerLines::copiedText(all);
    return 0;
}
