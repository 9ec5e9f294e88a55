#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ArchiveSettings;

// How far the Backup Station's setup is, and the sentences that explain why a run is refused.
class SetupState {
public:
    enum Value { notSetUp, noSource, noDestination, setUp };

    constexpr SetupState(Value value) : value_(value) {}
    // destinationOnly: no source of its own is needed (the station only receives).
    SetupState(const ArchiveSettings &settings, bool destinationOnly);

    constexpr Value value() const { return value_; }
    friend constexpr bool operator==(SetupState, SetupState) = default;

    // What the problems ask of the file system about a local folder: its comparison key and whether
    // its volume is this computer's own. The main thread hands in what was learned on a worker.
    struct FolderLook {
        std::function<QString(const QString &path)> comparisonKey;
        std::function<bool(const QString &path)> volumeIsLocal;
    };
    // Asks the file system now (localComparisonKey, VolumeLocality::volumeIsLocal): never on the main
    // thread, where a folder whose disk stops answering would hold the window.
    static FolderLook directLook();

    // Every problem found, in a fixed order; empty when a run may start.
    static QStringList problems(const ArchiveSettings &settings, const FolderLook &look);
    static QStringList problems(const ArchiveSettings &settings) { return problems(settings, directLook()); }
    // The sentences that mean "not finished yet" rather than "contradictory".
    static QSet<QString> setupMessages(const ArchiveSettings &settings);
    // What is wrong with one "Saves to" name, if anything.
    static std::optional<QString> subfolderNameProblem(const QString &name);

    // The key by which two local folders are compared: the standardized path with symbolic
    // links resolved as far as the path exists. A folder on a share in `gvfsFolder` keeps its
    // standardized path: resolving it would ask the share's server, which may hang, and the share
    // folders there hold no links of this computer.
    static QString localComparisonKey(const QString &path, const QString &gvfsFolder);
    // The same in this session's GVfs folder.
    static QString localComparisonKey(const QString &path);

private:
    Value value_;
};

inline size_t qHash(SetupState state, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(state.value()), seed);
}
