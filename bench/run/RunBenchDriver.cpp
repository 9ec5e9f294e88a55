// One backup run of the application model over local sources into an archive, the way Backup Now
// starts it (at most three sources at once), for the benchmark script.
//
//   kestrune-run-bench --destination DIR SOURCE...
//
// Prints the run's status line and the sources' summary lines; exits 1 when the run was refused or a
// source failed.

#include "Admin/AdminLock.h"
#include "Admin/MemoryAdminPasswordStore.h"
#include "App/AppModel.h"
#include "Platform/FakeAdminAuthorizer.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/Platform.h"
#include "Platform/SystemClock.h"
#include "Platform/UserDefaults.h"
#include "QuorLog/Log.h"
#include "Records/HistoryStore.h"
#include "Settings/SlotLabels.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString destination;
    QStringList sources;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--destination") && i + 1 < args.size())
            destination = args.at(++i);
        else
            sources << args.at(i);
    }
    if (destination.isEmpty() || sources.isEmpty()) {
        std::fprintf(stderr, "usage: kestrune-run-bench --destination DIR SOURCE...\n");
        return 2;
    }
    // Only errors on the console: the benchmark measures the run, not the terminal.
    Log::shared().setMinimumLevel(LogLevel::error);

    QTemporaryDir records;
    Platform platform = Platform::makeFakes();
    platform.clock = std::make_shared<SystemClock>();
    auto defaults = std::make_shared<UserDefaults>(QStringLiteral("com.orlenza.Kestrune"),
                                                   std::make_shared<MemoryDefaultsStorage>());
    AdminLock::installShared(std::make_unique<AdminLock>(std::make_shared<MemoryAdminPasswordStore>(),
                                                         std::make_shared<FakeAdminAuthorizer>(),
                                                         platform.clock));
    SlotLabels::installShared(std::make_unique<SlotLabels>(defaults));

    AppModel::Services services = AppModel::Services::fromPlatform(platform);
    services.defaults = defaults;
    services.monitor.clock = platform.clock;
    services.health.clock = platform.clock;
    services.historyPath = records.filePath(QStringLiteral("history.json"));
    // Without its timers and folder checks: the benchmark measures the run alone.
    AppModel model(false, services);
    model.settings().setBackupAfterMinutes(0);

    FolderSlot archive = FolderSlot::fresh(SlotID::destination());
    archive.path = QDir(destination).absolutePath();
    model.settings().setSlot(archive, SlotID::destination());
    for (qsizetype i = 0; i < sources.size(); ++i) {
        FolderSlot slot = FolderSlot::fresh(i < 3 ? SlotID::fixedIDs().at(i + 1) : SlotID::makeNew());
        slot.path = QDir(sources.at(i)).absolutePath();
        model.settings().setSlot(slot, *slot.id);
    }

    int status = 0;
    QObject::connect(&model, &AppModel::runFinished, &app, [&] {
        for (const RunRecord::Source &source : model.health().history().records().first().sources) {
            std::printf("%s: copied %lld, errors %lld%s\n", qPrintable(source.name), source.copied,
                        source.errors,
                        source.failure ? qPrintable(QStringLiteral(", FAILED — ") + *source.failure) : "");
            if (source.failure || source.errors > 0)
                status = 1;
        }
        std::printf("%s\n", qPrintable(model.statusLine()));
        app.quit();
    });
    QTimer::singleShot(0, &app, [&] {
        model.startRun(RunTrigger::manual);
        if (!model.isRunning()) {
            std::fprintf(stderr, "refused: %s\n", qPrintable(model.refusalReasons().join(QLatin1Char(' '))));
            status = 1;
            app.quit();
        }
    });
    app.exec();
    return status;
}
