#include "SSH/ContentCheck.h"

namespace {

// rsync's change summary ("YXcstpoguax" and its padding) is eleven characters, then a space.
constexpr qsizetype kSummaryLength = 11;

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

QByteArray ContentCheck::unescapedName(QByteArrayView printed) {
    QByteArray name;
    name.reserve(printed.size());
    for (qsizetype i = 0; i < printed.size(); ++i) {
        if (printed[i] == '\\' && i + 4 < printed.size() && printed[i + 1] == '#' &&
            isOctalDigit(printed[i + 2]) && isOctalDigit(printed[i + 3]) && isOctalDigit(printed[i + 4])) {
            name +=
                char(((printed[i + 2] - '0') << 6) | ((printed[i + 3] - '0') << 3) | (printed[i + 4] - '0'));
            i += 4;
            continue;
        }
        name += printed[i];
    }
    return name;
}

void ContentCheck::feed(const QString &line) {
    const QByteArray bytes = line.toUtf8();
    if (bytes.size() <= kSummaryLength + 1 || bytes.at(kSummaryLength) != ' ' || bytes.at(1) != 'f')
        return;
    const QByteArray name = unescapedName(QByteArrayView(bytes).sliced(kSummaryLength + 1));
    // "." : nothing to send; anything else (">" to send, "c", "*deleting" …) is not the archive's bytes.
    if (bytes.at(0) == '.')
        same_.insert(name);
    else
        differing_.insert(name);
}

ContentCheck::Verdict ContentCheck::verdictOf(const QString &rel) const {
    const QByteArray name = rel.toUtf8();
    // A name reported both ways (it can't be, but) is not trusted to be the same.
    if (differing_.contains(name))
        return Verdict::differs;
    return same_.contains(name) ? Verdict::same : Verdict::unknown;
}
