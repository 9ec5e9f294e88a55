#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

namespace TrevantaKit {

// How many items the transfer queue moves at the same time, each over a connection of its own, as
// the person chose it. Distinct from TransferSpeed, the parallel requests within one file.
enum class TransferConcurrency { one, two, four, six, eight };

namespace TransferConcurrencies {
inline const QString storageKey = QStringLiteral("TrevantaKit.filesAtOnce");
inline constexpr TransferConcurrency defaultValue = TransferConcurrency::two;

QList<TransferConcurrency> allCases();
QString rawValue(TransferConcurrency value);
std::optional<TransferConcurrency> fromRawValue(const QString &text);
int count(TransferConcurrency value);
QString title(TransferConcurrency value);

// Read afresh on every call, so a change applies to the queue's next decision; nothing stored, or a
// text that is none of the raw values, reads as two.
TransferConcurrency current(const UserDefaults &defaults);
void setCurrent(UserDefaults &defaults, TransferConcurrency value);
} // namespace TransferConcurrencies

} // namespace TrevantaKit
