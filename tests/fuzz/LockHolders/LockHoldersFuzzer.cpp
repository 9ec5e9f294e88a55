// The kernel's list of file locks, read for the holder of one file's lock. Whatever the bytes, the
// reading ends, and a holder it finds is a process number or none; whatever a program or an account is
// named, the words made of it stay one line of plain characters.
#include "FuzzCheck.h"

#include "ReceiveTool/StationFolderLockHolder.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<pid_t> pid = StationFolderLockHolder::holderIn(text, 0xfe, 0, 10953058);
    FuzzCheck::require(!pid || *pid >= 0, "a holder is a process number or none");
    StationFolderLockHolder::Holder holder;
    holder.pid = 42;
    holder.uid = 1000;
    holder.program = StationFolderLockHolder::plain(text);
    holder.account = StationFolderLockHolder::plain(text.substr(text.size() / 2));
    const std::string said = StationFolderLockHolder::words(holder, 0);
    FuzzCheck::require(said.find('\n') == std::string::npos && said.find('\r') == std::string::npos,
                       "the words stay one line");
    FuzzCheck::require(said.find("kestrune receive") == std::string::npos,
                       "no name makes words the station reads for something else");
    return 0;
}
