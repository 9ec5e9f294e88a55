/*
 * Derives the texts of a station node from its fields: the line under the name, the status word
 * and the spoken label built from that word.
 */
#include "App/FlowMap/FlowStation.h"

std::optional<QString> FlowStation::subtitle() const {
    // A caption wins over anything the folders would give.
    if (caption)
        return caption;
    if (folders.isEmpty())
        return std::nullopt;
    // A single folder is named only under a mac icon; with any other icon the line is left out.
    if (folders.size() == 1) {
        if (icon == Icon::mac)
            return folders.first();
        return std::nullopt;
    }
    return QString::number(folders.size()) + QStringLiteral(" folders");
}

QString FlowStation::word(Status status) {
    switch (status) {
    case Status::ok:
        return QStringLiteral("OK");
    case Status::warning:
        return QStringLiteral("needs attention");
    case Status::problem:
        return QStringLiteral("not available");
    case Status::late:
        return QStringLiteral("late");
    case Status::checking:
        return QStringLiteral("checking");
    case Status::off:
        return QStringLiteral("off");
    // Unknown falls through to the empty string, which accessibilityLabel takes as the sign to
    // speak the name alone.
    case Status::unknown:
        break;
    }
    return {};
}

QString FlowStation::accessibilityLabel(const QString &name, Status status) {
    const QString spoken = word(status);
    return spoken.isEmpty() ? name : name + QStringLiteral(", ") + spoken;
}
