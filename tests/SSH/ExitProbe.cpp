// Does one thing over SSH and returns from main at once, leaving the session's disconnect running in
// the background: the process must still end cleanly.
//   SSHExitProbe USER HOST PORT FOLDER            lists the station folder once over SFTP
//   SSHExitProbe USER HOST PORT FOLDER ARCHIVE    runs the SSH source into the archive folder
// (HOME as the keys' home).
#include "Copy/CancelFlag.h"
#include "Copy/CopyRules.h"
#include "SSH/SFTPStationFiles.h"
#include "SSH/SSHSourceRun.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 6)
        return 2;
    const SSHTarget target{args[1], args[2], args[3].toLongLong(), QStringLiteral("Probe"), args[4]};
    if (args.size() == 6) {
        CancelFlag noStop;
        const CopyRules rules{0, std::nullopt, QDateTime::currentDateTimeUtc()};
        const CopySummary summary = SSHSourceRun::collect(
            QStringLiteral("Probe"), target, QStringLiteral("Cam"), args[5], rules, noStop, {}, nullptr);
        if (summary.failure) {
            std::fprintf(stderr, "%s\n", qPrintable(*summary.failure));
            return 1;
        }
        std::printf("copied %d file\n", int(summary.copied));
        return 0;
    }
    try {
        SFTPStationFiles files(target);
        std::printf("listed %d file\n", int(files.listFiles().size()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
