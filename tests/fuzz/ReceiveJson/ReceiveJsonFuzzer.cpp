// receive.json: decoded, written and decoded again; read from the Backup Station by a Remote
// Station that pairs, to propose a destination and to resolve its station folder; and read back from
// this computer's own copy before it is published again. Log lines name the destination and must
// stay one line each.
#include "FuzzCheck.h"
#include "FuzzLogLines.h"

#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"
#include "RemoteStation/ReceiveInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

std::shared_ptr<FuzzLogLines> logLines;
QTemporaryDir *home = nullptr;

const QString kRemoteHome = QStringLiteral("/Users/anna/");

// The Backup Station's home with one file, receive.json; it reads as the SFTP files do.
class OneFileStation : public PairingFiles {
public:
    explicit OneFileStation(QByteArray bytes) : bytes_(std::move(bytes)) {}

    QString homeDirectory() override { return kRemoteHome; }
    std::optional<bool> isDirectory(const QString &path) override {
        if (path == receivePath())
            return false;
        return std::nullopt;
    }
    EntryKind entryKind(const QString &path) override {
        return path == receivePath() ? EntryKind::other : EntryKind::missing;
    }
    QString readText(const QString &path) override {
        if (path != receivePath())
            throw std::runtime_error("no such file");
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                                QStringDecoder::Flag::ConvertInitialBom);
        const QString text = decoder(bytes_);
        if (decoder.hasError())
            throw PairError(path + QStringLiteral(" isn’t UTF-8 text"));
        return text;
    }
    void writeText(const QString &, const QString &) override { std::abort(); }
    void writeTextWithMode(const QString &, const QString &, unsigned) override { std::abort(); }
    void createDirectory(const QString &) override { std::abort(); }
    void createDirectoryWithMode(const QString &, unsigned) override { std::abort(); }
    bool createExclusively(const QString &, const QString &) override { std::abort(); }
    void removeFile(const QString &) override { std::abort(); }
    void setModes(const QList<std::pair<QString, unsigned>> &) override { std::abort(); }

    // Reading asks for this path and no other.
    static QString receivePath() { return QStringLiteral("/Users/anna/") + ReceiveInfo::relativePath; }

private:
    QByteArray bytes_;
};

QString withoutOneTrailingSlash(QString path) {
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// What a pairing Remote Station makes of the bytes.
void readOnTheRemoteStation(const QByteArray &bytes, const std::optional<ReceiveInfo> &info) {
    const bool utf8 = QString::fromUtf8(bytes).toUtf8() == bytes;
    const bool usable = info && !info->destination.isEmpty();
    OneFileStation station(bytes);
    try {
        const std::optional<QString> proposed = ReceiveInfo::remoteDestination(station);
        FuzzCheck::require(proposed.has_value() == usable, "a destination is proposed when there is one");
        if (proposed) {
            const QString &destination = info->destination;
            FuzzCheck::require(
                *proposed == (destination.size() > 1 ? withoutOneTrailingSlash(destination) : destination),
                "the proposed destination is the published one");
        }
    } catch (const PairError &) {
        FuzzCheck::require(!utf8, "only text that is no UTF-8 fails the proposal");
    }

    BackupStationTarget target{QStringLiteral("anna"),
                               QStringLiteral("backup.local"),
                               std::nullopt,
                               QStringLiteral("Backup"),
                               QString(),
                               QStringLiteral("Cam A")};
    try {
        const BackupStationTarget resolved = ReceiveInfo::resolveRemoteRoot(target, station);
        FuzzCheck::require(usable, "only a usable receive.json resolves the station folder");
        FuzzCheck::require(resolved.remoteRoot ==
                               withoutOneTrailingSlash(info->destination) + QStringLiteral("/Cam A"),
                           "the station folder lies in the published destination");
        target.remoteRoot = resolved.remoteRoot;
        FuzzCheck::require(resolved == target, "resolving changes the station folder only");
    } catch (const PairError &error) {
        FuzzCheck::require(!usable || !utf8, "a usable receive.json resolves the station folder");
        FuzzCheck::require(!error.message().isEmpty(), "a failed resolve says why");
    }
}

// This computer's stored copy, published again: afterwards it holds what was asked for, and a
// copy that already did is left as it was.
void publishOverStoredCopy(const QByteArray &bytes, const std::optional<ReceiveInfo> &info) {
    const QString path = QDir(home->path()).filePath(ReceiveInfo::relativePath);
    QFile stored(path);
    if (!stored.open(QIODevice::WriteOnly | QIODevice::Truncate) || stored.write(bytes) != bytes.size())
        std::abort();
    stored.close();

    const ReceiveInfo wanted =
        info && !info->destination.isEmpty()
            ? *info
            : ReceiveInfo{QStringLiteral("/srv/Backups"), QStringLiteral("Kestrune 1.0 (7)")};
    ReceiveInfo::publish(wanted.destination, wanted.appVersion, home->path());
    QFile after(path);
    if (!after.open(QIODevice::ReadOnly))
        std::abort();
    const QByteArray written = after.readAll();
    FuzzCheck::require(ReceiveInfo::decode(written) == wanted, "the published file holds what was asked for");
    if (info == wanted)
        FuzzCheck::require(written == bytes, "a copy that holds the same is not written again");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    logLines = FuzzLogLines::install();
    // In memory where there is such a folder: a file on disk makes every run wait for it.
    const QString folder =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    home = new QTemporaryDir(folder + QStringLiteral("/kestrune-fuzz-receive-XXXXXX"));
    if (!home->isValid() ||
        !QDir().mkpath(QFileInfo(QDir(home->path()).filePath(ReceiveInfo::relativePath)).absolutePath()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    const std::optional<ReceiveInfo> info = ReceiveInfo::decode(bytes);
    if (info) {
        const std::optional<ReceiveInfo> again = ReceiveInfo::decode(info->encoded());
        FuzzCheck::require(again == info, "receive.json survives writing and reading");
    }
    readOnTheRemoteStation(bytes, info);
    publishOverStoredCopy(bytes, info);
    logLines->requireOneLineEach();
    return 0;
}
