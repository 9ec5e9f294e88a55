// rsync's comparison by content, read back: whatever it prints, the reading ends; a name of any bytes,
// escaped as rsync escapes it, comes back as those bytes; and a file is the same only where a line said
// so and none said otherwise.
#include "FuzzCheck.h"

#include "SSH/ContentCheck.h"

#include <QString>

namespace {

// As rsync prints a name: every byte it would not show, and the backslash, as "\#ooo".
QByteArray escaped(const QByteArray &name) {
    QByteArray printed;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '\\') {
            printed += "\\#";
            printed += char('0' + (byte >> 6));
            printed += char('0' + ((byte >> 3) & 7));
            printed += char('0' + (byte & 7));
        } else {
            printed += c;
        }
    }
    return printed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input = FuzzCheck::bytes(data, size);

    ContentCheck anyLines;
    for (const QByteArray &line : input.split('\n'))
        anyLines.feed(QString::fromUtf8(line));
    (void)anyLines.verdictOf(QString::fromUtf8(input));

    const QByteArray name(input.constData(), input.size());
    const QByteArray printed = escaped(name);
    FuzzCheck::require(ContentCheck::unescapedName(printed) == name,
                       "an escaped name comes back as its bytes");
    if (name.isEmpty() || QString::fromUtf8(name).toUtf8() != name)
        return 0;
    const QString rel = QString::fromUtf8(name);
    ContentCheck check;
    FuzzCheck::require(check.verdictOf(rel) == ContentCheck::Verdict::unknown, "nothing said is no verdict");
    check.feed(QStringLiteral(".f          ") + QString::fromLatin1(printed));
    FuzzCheck::require(check.verdictOf(rel) == ContentCheck::Verdict::same, "a file said to be the same is");
    check.feed(QStringLiteral(">f.st...... ") + QString::fromLatin1(printed));
    FuzzCheck::require(check.verdictOf(rel) == ContentCheck::Verdict::differs,
                       "a file also said to differ is not the same");
    return 0;
}
