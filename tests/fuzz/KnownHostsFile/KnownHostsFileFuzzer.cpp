// The program's own known_hosts as a person's confirmation finds it: the keys on record for the name
// read (revoked ones apart), then replaced by the confirmed one. Afterwards exactly that key is on record
// for the name, and every other line stays, in its order, as it was, or with only other hosts' plain
// names left on it (the same key after them, byte for byte).
#include "FuzzCheck.h"

#include "TrevantaKit/Backends/KnownHostsFile.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;
QString path;
QString confirmedFingerprint;

const QString kHost = QStringLiteral("[studio-b.local]:2222");
const QByteArray kConfirmed = QByteArrayLiteral(
    "[studio-b.local]:2222 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINKWWSeUblvuBP3T+b5Z/1XcoGfTr1Y+XcYEm96g0Uov");

bool write(const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes) == bytes.size();
}

QByteArray read() {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether `line` is `original` with some of the names before its first blank left out.
bool namesLeftOut(const QByteArray &line, const QByteArray &original) {
    const qsizetype blank = line.indexOf(' ') < 0 ? line.indexOf('\t') : line.indexOf(' ');
    if (blank <= 0)
        return false;
    const QByteArray rest = line.mid(blank);
    if (!original.endsWith(rest) || original.size() == rest.size())
        return false;
    const QList<QByteArray> names = original.left(original.size() - rest.size()).split(',');
    for (const QByteArray &name : line.left(blank).split(',')) {
        if (!names.contains(name))
            return false;
    }
    return true;
}

// Whether `part` is `whole` with some lines left out or cut down to other names, the rest in order.
bool keptInOrder(const QList<QByteArray> &part, const QList<QByteArray> &whole) {
    qsizetype at = 0;
    for (const QByteArray &line : part) {
        while (at < whole.size() && whole.at(at) != line && !namesLeftOut(line, whole.at(at)))
            ++at;
        if (at == whole.size())
            return false;
        ++at;
    }
    return true;
}

// A line longer than any key: the reader refuses a record where such a line may name the host.
bool hasOverlongLine(const QByteArray &bytes) {
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.size() >= 64 * 1024)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    folder = std::make_unique<QTemporaryDir>();
    path = folder->filePath(QStringLiteral("known_hosts"));
    FuzzCheck::require(write(kConfirmed + '\n'), "the scratch file is written");
    const QList<TrevantaKit::KnownHostsFile::RecordedKey> keys =
        TrevantaKit::KnownHostsFile::recordedKeys(path, kHost);
    FuzzCheck::require(keys.size() == 1 && !keys.first().fingerprint.isEmpty(), "the confirmed key reads");
    confirmedFingerprint = keys.first().fingerprint;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray input = FuzzCheck::bytes(data, size);
    if (!write(input))
        return 0;
    const TrevantaKit::KnownHostsFile::Lookup before = TrevantaKit::KnownHostsFile::lookUp(path, kHost);
    const bool overlong = hasOverlongLine(input);
    FuzzCheck::require(!before.problem || overlong, "a small regular file is read");
    QString error;
    if (!TrevantaKit::KnownHostsFile::replaceKeys(path, kHost, kConfirmed, &error)) {
        FuzzCheck::require(!error.isEmpty(), "a refusal says why");
        FuzzCheck::require(read() == input, "a refused replacement leaves the file as it was");
        return 0;
    }
    const QByteArray after = read();
    FuzzCheck::require(after.endsWith(kConfirmed + '\n'), "the confirmed key is the last line");
    QList<QByteArray> kept = after.split('\n');
    kept.removeLast(); // after the last line break
    kept.removeLast(); // the confirmed key
    FuzzCheck::require(keptInOrder(kept, input.split('\n')), "the other lines stay as they were, in order");
    const QList<TrevantaKit::KnownHostsFile::RecordedKey> keys =
        TrevantaKit::KnownHostsFile::recordedKeys(path, kHost);
    FuzzCheck::require((keys.size() == 1 && keys.first().fingerprint == confirmedFingerprint) ||
                           (overlong && keys.isEmpty()),
                       "only the confirmed key is on record for the name");
    return 0;
}
