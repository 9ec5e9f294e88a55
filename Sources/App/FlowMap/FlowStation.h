#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One station node of the transfer flow map: a source folder the Backup Station collects from, the
// placeholder of a source not chosen yet, or a Remote Station that sends in. A plain value, rebuilt
// from the application's state for every drawing pass and compared field by field.
struct FlowStation {
    // Which pictogram the node shows.
    enum class Icon { mac, folder };
    // Which way files travel on the node's link.
    enum class Way { collected, sends };
    enum class Status { ok, warning, problem, late, checking, off, unknown };

    // Unique within one map: "source:<slot id>", "source:placeholder" or "sends:<station key>".
    QString id;
    QString name;
    Icon icon = Icon::folder;
    Way way = Way::collected;
    Status status = Status::unknown;
    // Last path components of the folders the node stands for.
    QStringList folders;
    // Lines joined by "\n"; empty means no hit area and no bubble.
    QString detail;
    bool busy = false;
    std::optional<QString> caption;
    // While busy: the name of the file being moved now.
    std::optional<QString> activity;
    // 0 to 100, only for large files.
    std::optional<int> activityPercent;
    // Replaced by the application core each time the source finishes well / with failures.
    std::optional<QUuid> checkedRun;
    std::optional<QUuid> failedRun;
    bool placeholder = false;
    // "SOURCE" or "STATION"; no role line when absent.
    std::optional<QString> role;

    friend bool operator==(const FlowStation &, const FlowStation &) = default;

    // The line under the name when there is no activity.
    std::optional<QString> subtitle() const;

    // "OK", "needs attention", "not available", "late", "checking", "off", or empty for unknown.
    static QString word(Status status);
    // The name, then ", " and the status word; the name alone when the word is empty.
    static QString accessibilityLabel(const QString &name, Status status);
};
