// The send-list name check, which decides what the stale-list sweep may remove: exactly
// "kestrune-send-" + an upper-case UUID + ".txt", nothing else.
#include "FuzzCheck.h"

#include "RemoteStation/SendListFile.h"

#include <QUuid>

namespace {

// The same rule, the other way round: a name is a list's when the UUID in its place reads as one and
// writes back, in upper case, as exactly those characters.
bool expectedListName(const QByteArray &name) {
    const QByteArray prefix = QByteArrayLiteral("kestrune-send-");
    const QByteArray suffix = QByteArrayLiteral(".txt");
    if (name.size() != prefix.size() + 36 + suffix.size() || !name.startsWith(prefix) ||
        !name.endsWith(suffix))
        return false;
    const QByteArray text = name.mid(prefix.size(), 36);
    const QUuid uuid = QUuid::fromString(QLatin1String(text));
    // The nil UUID is no name a send ever gives, but it is of the exact form: the check takes it.
    if (uuid.isNull())
        return text == QByteArrayLiteral("00000000-0000-0000-0000-000000000000");
    return uuid.toString(QUuid::WithoutBraces).toUpper().toLatin1() == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray name = FuzzCheck::bytes(data, size);
    const bool accepted = SendListFile::isListName(name);
    FuzzCheck::require(accepted == expectedListName(name), "exactly the list names are taken");
    if (accepted) {
        FuzzCheck::require(!name.contains('/') && !name.contains('\0'), "a list name stays in its folder");
        FuzzCheck::require(name != "." && name != "..", "a list name is a file's");
    }

    // A name a send gives, with the input's bytes written over part of it, is still taken exactly when
    // the rule says so.
    QByteArray made = QByteArrayLiteral("kestrune-send-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() +
                      QByteArrayLiteral(".txt");
    FuzzCheck::require(SendListFile::isListName(made), "a send's own name is taken");
    if (size >= 2) {
        const qsizetype at = data[0] % made.size();
        made.replace(at, std::min<qsizetype>(qsizetype(size) - 1, made.size() - at),
                     FuzzCheck::bytes(data + 1, std::min<size_t>(size - 1, size_t(made.size() - at))));
        FuzzCheck::require(SendListFile::isListName(made) == expectedListName(made),
                           "a changed name is taken only when it is still a list name");
    }
    return 0;
}
