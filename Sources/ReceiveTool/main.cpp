// The receive helper's own program on the Backup Station: the forced command (a shell script) checks
// the command a Remote Station asked for and hands it to this program, which does every step on the
// station folder through open descriptors only.
//
//     kestrune-receive list|sums|list-sums|list-named <station folder> <folder below it, or ".">
//     kestrune-receive checkin <station name> <station folder>
//     kestrune-receive receive <station name> <station folder> <folder below it, or "."> <rsync words>
//
// "list" prints the listing, "sums" reads names from standard input and prints their sums, "list-sums"
// prints the listing, a NUL, then the sums; "list-named" reads names as "sums" does and lists only those
// entries (a station asking about its own files, whatever else the folder holds). A folder that is not there
// yet is empty. "checkin" stores the record read from standard input; "receive" runs rsync's receiving side
// and places what arrived.

#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/StationFolderDisk.h"
#include "ReceiveTool/CheckInFolder.h"
#include "ReceiveTool/ReceiveChecks.h"
#include "ReceiveTool/ReceiveLog.h"
#include "ReceiveTool/ReceiveSession.h"
#include "ReceiveTool/StationFolderListing.h"
#include "ReceiveTool/StationFolderSums.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int refuse(const char *why) {
    std::fprintf(stderr, "kestrune receive helper: %s\n", why);
    return 1;
}

// How long the names of a question may take to arrive; the station gives the whole question two minutes.
constexpr unsigned kQuestionReadSeconds = 60;

void questionTooSlow(int) {
    const char text[] = "kestrune receive helper: the question did not arrive in time\n";
    (void)!::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

int checkIn(const std::string &station, const std::string &root) {
    if (const auto problem = ReceiveChecks::stationNameProblem(station))
        return refuse(problem->c_str());
    const auto refuseLogged = [&](const std::string &why) {
        ReceiveLog::lineFor(station, "refused");
        return refuse(why.c_str());
    };
    if (const auto problem = ReceiveChecks::stationFolderProblem(root))
        return refuseLogged(*problem);
    // A check-in on the disk beneath a missing one would tell the Backup Station all is well.
    StationFolderDisk::Opened opened = StationFolderDisk::open(root, StationFolderDisk::Use::write);
    if (!opened.problem.empty())
        return refuseLogged(opened.problem);
    const Fd folder = std::move(opened.folder);
    CheckInFolder checkIns(folder.get());
    if (const auto problem = checkIns.store(station, STDIN_FILENO))
        return refuseLogged(*problem);
    checkIns.clean();
    ReceiveLog::lineFor(station, "checkin");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "checkin")
        return argc == 4 ? checkIn(argv[2], argv[3]) : refuse("expected a station name and a station folder");
    if (command == "receive") {
        if (argc < 6)
            return refuse("incomplete rsync command");
        return ReceiveSession(argv[2], argv[3], argv[4], std::vector<std::string>(argv + 5, argv + argc))
            .run();
    }
    if (argc != 4)
        return refuse("expected a question, a station folder and a folder");
    const std::string question = argv[1];
    const bool named = question == "list-named";
    const bool listing = question == "list" || question == "list-sums";
    const bool sums = question == "sums" || question == "list-sums";
    if (!listing && !sums && !named)
        return refuse("command not allowed");
    if (const auto problem = ReceiveChecks::folderNameProblem(argv[3]))
        return refuse(problem->c_str());
    // A station that hangs up ends the answer; nothing is left to say to it.
    ::signal(SIGPIPE, SIG_DFL);
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    // The names come first, whatever the folder holds: the question is read in full or refused.
    std::string names;
    ::signal(SIGALRM, questionTooSlow);
    ::alarm(kQuestionReadSeconds);
    if ((sums || named) && !StationFolderSums::readQuestion(stdin, names))
        return refuse("too many names at once");
    ::alarm(0);

    // The station folder is the one the pairing named, as it really is, on its disk: an empty answer
    // for a folder whose disk is away would have the station send everything into the disk beneath.
    StationFolderDisk::Opened opened = StationFolderDisk::open(argv[2], StationFolderDisk::Use::read);
    if (!opened.problem.empty())
        return refuse(opened.problem.c_str());
    const Fd root = std::move(opened.folder);
    const std::string folderName = std::strcmp(argv[3], ".") == 0 ? std::string() : std::string(argv[3]);
    Fd folder(BeneathRoot::open(root.get(), folderName, O_RDONLY | O_DIRECTORY));
    if (!folder.valid()) {
        switch (errno) {
        case ENOENT:
            if (question == "list-sums")
                std::fputc('\0', stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case ELOOP:
            return refuse("the folder leads through a link");
        case ENOTDIR:
            return refuse("the folder is a file");
        case EXDEV:
            return refuse("the folder must be a name below the station folder");
        default:
            return refuse("the folder can't be opened");
        }
    }
    // A folder that the disk takes for another spelling of it holds another station's photos: to the
    // station that asked, its own folder is not there yet.
    const bool asListed = StationFolderSums::folderAsListed(root.get(), folderName);
    if (named && asListed)
        StationFolderListing(stdout, stderr).listNamed(folder.get(), StationFolderSums::plainNames(names));
    if (listing) {
        if (asListed)
            StationFolderListing(stdout, stderr).list(folder.get());
        if (sums)
            std::fputc('\0', stdout);
    }
    if (sums && asListed)
        StationFolderSums(stdout).answer(folder.get(), names);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
