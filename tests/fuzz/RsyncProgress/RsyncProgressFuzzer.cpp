// rsync's progress lines as the SSH collection reads them; the file names in them come from the
// station, so any bytes can stand there.
#include "FuzzCheck.h"

#include "SSH/RsyncProgressParser.h"

#include <QRegularExpression>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(FuzzCheck::bytes(data, size));
    RsyncProgressParser parser;
    bool wasInStats = false;
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        const RsyncProgressParser before = parser;
        const bool changed = parser.feed(line);
        FuzzCheck::require(!wasInStats || !changed, "nothing changes once the statistics began");
        FuzzCheck::require(!wasInStats || parser.inStats, "the statistics never end");
        if (!changed) {
            FuzzCheck::require(parser.path == before.path && parser.bytes == before.bytes &&
                                   parser.percent == before.percent && parser.finished == before.finished,
                               "a line that changes nothing reports no change");
        }
        wasInStats = parser.inStats;

        // Every word that reads as an integer writes back to the same value.
        for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (const std::optional<qint64> value = RsyncProgressParser::readInteger(word))
                FuzzCheck::require(RsyncProgressParser::readInteger(QString::number(*value)) == value,
                                   "an integer reads back as written");
        }
    }
    return 0;
}
