/*
 * Follows the file rsync is copying by sorting each output line by its shape. Closing statistics
 * come first, then progress lines, then lines to skip, and whatever is left is taken as a path, so
 * the order of the tests matters. A path line starts a new file and resets its bytes and
 * percentage, which the following progress lines fill in; the finished count carries on across
 * files.
 */
#include "SSH/RsyncProgressParser.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// QString::trimmed() would also strip other white space, which may belong to a file name.
QString trimSpacesAndTabs(const QString &line) {
    qsizetype start = 0;
    qsizetype end = line.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

// Limits the value instead of letting the conversion wrap: 3000000000 becomes 2147483647.
int clampedInt(qint64 value) {
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "A numeric character": a decimal digit of any script, or any other character the Unicode
// tables class as a number.
bool isNumeric(QChar c) {
    return c.isNumber();
}

} // namespace

std::optional<qint64> RsyncProgressParser::readInteger(const QString &word) {
    qsizetype i = 0;
    bool negative = false;
    if (i < word.size() && (word.at(i) == QLatin1Char('+') || word.at(i) == QLatin1Char('-'))) {
        negative = word.at(i) == QLatin1Char('-');
        ++i;
    }
    // Reached by an empty word and by a lone sign.
    if (i >= word.size())
        return std::nullopt;
    // Accumulate negatively so that the most negative value fits.
    qint64 value = 0;
    for (; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // Tests before multiplying, as signed overflow is undefined. With -922337203685477580 so
        // far, a digit 8 still fits and gives the minimum; for a 9 the limit is
        // -922337203685477579, so the word is refused.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus has no positive counterpart in 64 bits.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

bool RsyncProgressParser::feed(const QString &line) {
    const QString t = trimSpacesAndTabs(line);
    if (t.isEmpty() || inStats)
        return false;
    if (t.startsWith(QLatin1String("Number of files")) || t.startsWith(QLatin1String("sent ")) ||
        t.startsWith(QLatin1String("total size"))) {
        // Nothing here clears this flag, so another transfer needs a new parser.
        inStats = true;
        return false;
    }
    // For example, "32768 45% 1.20MB/s 0:00:03 (xfr#5, to-chk=7/12)" sets bytes to 32768, percent
    // to 45 and finished to 5. The same line again returns false, which spares the relay an
    // update.
    if (isNumeric(t.at(0)) && t.contains(QLatin1Char('%'))) {
        bool changed = false;
        const QStringList words = t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!words.isEmpty()) {
            if (const auto value = readInteger(words.first()); value && *value != bytes) {
                bytes = *value;
                changed = true;
            }
        }
        for (const QString &word : words) {
            if (!word.endsWith(QLatin1Char('%')))
                continue;
            if (const auto value = readInteger(word.chopped(1))) {
                const int clamped = clampedInt(*value);
                if (!percent || *percent != clamped) {
                    percent = clamped;
                    changed = true;
                }
            }
            // Only the first word ending in "%" counts, even when it isn't a whole number.
            break;
        }
        // rsync 2 writes "xfer#", rsync 3 "xfr#".
        qsizetype mark = t.indexOf(QLatin1String("xfer#"));
        qsizetype markLength = 5;
        if (mark < 0) {
            mark = t.indexOf(QLatin1String("xfr#"));
            markLength = 4;
        }
        if (mark >= 0) {
            qsizetype end = mark + markLength;
            while (end < t.size() && isNumeric(t.at(end)))
                ++end;
            // The scan above takes digits of other scripts too, but readInteger() refuses them,
            // and finished then keeps its value.
            if (const auto value = readInteger(t.mid(mark + markLength, end - mark - markLength))) {
                const int clamped = clampedInt(*value);
                if (clamped != finished) {
                    finished = clamped;
                    changed = true;
                }
            }
        }
        return changed;
    }
    static const char *const skipped[] = {"Transfer starting", "*",         "rsync",   "openrsync", "ssh",
                                          "Warning",           "receiving", "building"};
    if (t.endsWith(QLatin1Char('/')))
        return false;
    for (const char *prefix : skipped) {
        if (t.startsWith(QLatin1String(prefix)))
            return false;
    }
    // Counts as a change even when the path is the same as before, since the file's progress
    // starts over.
    path = t;
    bytes = 0;
    percent.reset();
    return true;
}
