#pragma once

#include <string>
#include <vector>

// rsync's receiving side as a child of the receive: started from its absolute path with an argument list,
// the station's standard input and output passed through. A hang-up, interrupt or terminate request that
// reaches the receive goes on to rsync, which then ends as it does on its own; rsync never outlives the
// receive.
class RsyncChild {
public:
    struct End {
        // rsync's exit status; 128 and the signal's number when a signal ended the receive or rsync.
        int status = 0;
        // rsync was ended by a signal without its own end (it had no time to take away its file in the
        // making).
        bool killed = false;
    };

    // rsync starts in the folder held open as `workingFolderFd`, so that a relative destination is that
    // very folder, whatever is done to the names on its way meanwhile.
    End run(const std::string &path, const std::vector<std::string> &arguments, int workingFolderFd);

    // Whether `rsync --help` names the option; asked with a time limit.
    static bool knowsOption(const std::string &path, const std::string &option);
    // From now on hang-ups, interrupts, terminate requests and a closed pipe no longer stop the receive.
    static void ignoreStops();
};
