// Lists a station folder once over SFTP and returns from main at once, leaving the session's
// disconnect running in the background: the process must still end cleanly.
//   SSHExitProbe USER HOST PORT FOLDER   (HOME as the keys' home)
#include "SSH/SFTPStationFiles.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    try {
        SFTPStationFiles files(
            SSHTarget{args[1], args[2], args[3].toLongLong(), QStringLiteral("Probe"), args[4]});
        std::printf("listed %d file\n", int(files.listFiles().size()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
