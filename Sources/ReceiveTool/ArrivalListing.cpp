#include "ReceiveTool/ArrivalListing.h"

#include "Copy/BeneathRoot.h"
#include "Copy/Fd.h"
#include "Copy/ReceivePlacingLines.h"
#include "ReceiveTool/StationFolderListing.h"
#include "ReceiveTool/StationFolderSums.h"

#include <cstdlib>

#include <fcntl.h>

namespace {

// A stream into memory, freed with it.
struct MemoryStream {
    char *bytes = nullptr;
    std::size_t size = 0;
    std::FILE *file = ::open_memstream(&bytes, &size);

    ~MemoryStream() {
        if (file)
            std::fclose(file);
        std::free(bytes);
    }
    // Everything written, once; false when it could not all be kept.
    bool close() {
        const bool kept = file && !std::ferror(file) && std::fclose(file) == 0;
        file = nullptr;
        return kept;
    }
};

} // namespace

namespace ArrivalListing {

void tell(std::FILE *to, int stationFd, const std::string &destRel, const std::vector<std::string> &names) {
    const Fd folder(destRel.empty() ? ::openat(stationFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                    : BeneathRoot::open(stationFd, destRel, O_RDONLY | O_DIRECTORY));
    // A folder the disk takes for another spelling of it is another station's: the station's own question
    // is answered with nothing there, and is left to it.
    if (!folder.valid() || !StationFolderSums::folderAsListed(stationFd, destRel))
        return;
    // The names as a station's question gives them, so that they are answered as that question is.
    std::string question;
    for (const std::string &name : names) {
        if (name.find('\n') != std::string::npos)
            continue;
        question += name;
        question += '\n';
    }
    MemoryStream lines;
    MemoryStream problems;
    if (!lines.file || !problems.file)
        return;
    StationFolderListing(lines.file, problems.file)
        .listNamed(folder.get(), StationFolderSums::plainNames(question));
    if (!lines.close() || !problems.close() || problems.size > 0)
        return;
    // One write: nothing else comes between its lines.
    std::string told = std::string(ReceivePlacingLines::arrivedBegun) + '\n';
    told.append(lines.bytes ? lines.bytes : "", lines.size);
    told += ReceivePlacingLines::arrivedEnd;
    told += '\n';
    std::fwrite(told.data(), 1, told.size(), to);
    std::fflush(to);
}

} // namespace ArrivalListing
