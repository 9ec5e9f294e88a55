#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

namespace TrevantaKit {

// How many SFTP requests a transfer keeps outstanding, as the person chose it.
enum class TransferSpeed { slow, fast, faster, blazing, ludicrous };

namespace TransferSpeeds {
inline const QString storageKey = QStringLiteral("TrevantaKit.transferSpeed");
inline constexpr TransferSpeed defaultSpeed = TransferSpeed::faster;

QList<TransferSpeed> allCases();
QString rawValue(TransferSpeed speed);
QString label(TransferSpeed speed);
int parallelRequests(TransferSpeed speed);
std::optional<TransferSpeed> fromRawValue(const QString &text);

// The stored choice in the application's defaults domain; absent or foreign values read as faster.
TransferSpeed current(const UserDefaults &defaults);
void setCurrent(UserDefaults &defaults, TransferSpeed speed);
} // namespace TransferSpeeds

} // namespace TrevantaKit
