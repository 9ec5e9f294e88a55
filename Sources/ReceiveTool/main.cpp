// The receive helper's own program on the Backup Station: the forced command (a shell script) checks
// the command a Remote Station asked for and hands the questions about files to this program, which
// reaches them through open descriptors only.
//
//     kestrune-receive list|sums|list-sums <station folder> <folder below it, or ".">
//
// "list" prints the listing, "sums" reads names from standard input and prints their sums, "list-sums"
// prints the listing, a NUL, then the sums. A folder that is not there yet is empty.

#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "ReceiveTool/StationFolderListing.h"
#include "ReceiveTool/StationFolderSums.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>

namespace {

int refuse(const char *why) {
    std::fprintf(stderr, "kestrune receive helper: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4)
        return refuse("expected a question, a station folder and a folder");
    const std::string question = argv[1];
    const bool listing = question == "list" || question == "list-sums";
    const bool sums = question == "sums" || question == "list-sums";
    if (!listing && !sums)
        return refuse("command not allowed");
    // A station that hangs up ends the answer; nothing is left to say to it.
    ::signal(SIGPIPE, SIG_DFL);
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);

    // The names come first, whatever the folder holds: the question is read in full or refused.
    std::string names;
    if (sums && !StationFolderSums::readQuestion(stdin, names))
        return refuse("too many names at once");

    // The station folder is the one the pairing named, as it really is.
    Fd root(::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return 0;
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
    if (listing) {
        StationFolderListing(stdout, stderr).list(folder.get());
        if (sums)
            std::fputc('\0', stdout);
    }
    // A folder that the disk takes for another spelling of it holds another station's photos.
    if (sums && StationFolderSums::folderAsListed(root.get(), folderName))
        StationFolderSums(stdout).answer(folder.get(), names);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
