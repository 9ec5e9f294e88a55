#include "RemoteStation/PairingLock.h"

#include "QuorLog/Log.h"
#include "QuorLog/LogEscape.h"
#include "RemoteStation/PairError.h"
#include "RemoteStation/PairingFiles.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

const QString kLockCategory = QStringLiteral("send");

using LogEscape::esc;

std::optional<QString> lockText(PairingFiles &files, const QString &path) {
    try {
        return files.readText(path);
    } catch (...) {
        // Gone since the try to make it, or not ours to read: the next try tells.
        return std::nullopt;
    }
}

// What stands at the path now; nothing when its folder cannot be listed.
std::optional<PairingFiles::EntryKind> kindAt(PairingFiles &files, const QString &path) {
    try {
        return files.entryKind(path);
    } catch (...) {
        return std::nullopt;
    }
}

// How often in a row making the lock may fail with nothing there before the failure counts.
constexpr int kLongestVanishedRun = 20;

} // namespace

PairingLock::PairingLock(PairingFiles &files, QString path, QString displayName, const QString &owner,
                         const Rules &rules)
    : files_(files), path_(std::move(path)), displayName_(std::move(displayName)) {
    token_ =
        QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char(' ') + owner + QLatin1Char('\n');
    const auto log = [this](const QString &text) {
        Log::shared().info(kLockCategory,
                           QStringLiteral("pair ") + esc(displayName_) + QStringLiteral(": ") + text);
    };

    QElapsedTimer waited;
    waited.start();
    std::optional<QString> seen;
    QElapsedTimer seenFor;
    auto pause = std::max(rules.firstPause, std::chrono::milliseconds(1));
    bool saidWaiting = false;
    int vanished = 0;
    for (;;) {
        bool made = false;
        try {
            made = files_.createExclusively(path_, token_);
        } catch (...) {
            // Over SFTP "already there" is a plain failure, told apart by looking again: a lock that
            // its holder gave back between the two requests leaves that failure with nothing behind
            // it. That is a lock just freed, worth another try at once; making it failing again and
            // again with nothing there, or a folder that can't be looked into, is a real fault.
            const std::optional<PairingFiles::EntryKind> standing = kindAt(files_, path_);
            if (!standing)
                throw;
            if (*standing == PairingFiles::EntryKind::missing) {
                if (++vanished > kLongestVanishedRun)
                    throw;
                continue;
            }
        }
        if (!made)
            vanished = 0;
        if (made) {
            held_ = true;
            if (saidWaiting)
                log(QStringLiteral("the other pairing finished; going on"));
            return;
        }
        if (const std::optional<QString> current = lockText(files_, path_)) {
            if (current != seen) {
                seen = current;
                seenFor.start();
            } else if (seenFor.elapsed() >= rules.staleAfter.count() && lockText(files_, path_) == seen) {
                Log::shared().error(
                    kLockCategory, QStringLiteral("pair ") + esc(displayName_) +
                                       QStringLiteral(": taking over the pairing lock left by a pairing that "
                                                      "didn’t finish (") +
                                       esc(current->trimmed()) + QLatin1Char(')'));
                try {
                    files_.removeFile(path_);
                } catch (...) {
                    // Someone else took it away first; the next try to make it tells.
                }
                seen.reset();
                continue;
            }
        }
        if (waited.elapsed() >= rules.waitLimit.count())
            throw PairError(QStringLiteral("another station is pairing with ") + displayName_ +
                            QStringLiteral(" and hasn’t finished for ") +
                            QString::number((rules.waitLimit.count() + 999) / 1000) +
                            QStringLiteral(" s — try again in a moment"));
        if (!saidWaiting) {
            log(QStringLiteral("waiting for another station’s pairing to finish"));
            saidWaiting = true;
        }
        const auto spread = std::chrono::milliseconds(QRandomGenerator::global()->bounded(
            static_cast<int>(std::clamp<qint64>(pause.count(), 1, 60000))));
        std::this_thread::sleep_for(pause + spread);
        pause = std::min(pause * 2, std::max(rules.longestPause, rules.firstPause));
    }
}

PairingLock::~PairingLock() {
    release();
}

void PairingLock::release() {
    if (!held_)
        return;
    held_ = false;
    try {
        if (lockText(files_, path_) == token_)
            files_.removeFile(path_);
    } catch (...) {
        Log::shared().error(kLockCategory, QStringLiteral("pair ") + esc(displayName_) +
                                               QStringLiteral(": couldn’t remove the pairing lock ") +
                                               esc(path_) +
                                               QStringLiteral("; the next pairing takes it over"));
    }
}
