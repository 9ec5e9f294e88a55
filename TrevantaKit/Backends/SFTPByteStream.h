#pragma once

#include <QtGlobal>

namespace TrevantaKit {

// The two-way byte stream an SFTP client talks over: in the program an SSH channel, in tests and
// fuzzing a stream held in memory. Neither call waits longer than it is told, so the client alone
// decides how long to wait in all and when to give up; a broken or closed stream throws
// SFTPProtocolError.
class SFTPByteStream {
public:
    virtual ~SFTPByteStream() = default;

    // Takes up to size bytes, waiting at most waitMs for room to send them; returns how many it
    // took (0 when there was no room in time).
    virtual qsizetype write(const char *data, qsizetype size, int waitMs) = 0;
    // Delivers up to capacity bytes, waiting at most waitMs for the first; returns how many came
    // (0 when none came in time).
    virtual qsizetype read(char *buffer, qsizetype capacity, int waitMs) = 0;
    // Closes the stream; later reads and writes throw. Never fails and never waits for long.
    virtual void close() = 0;
};

} // namespace TrevantaKit
