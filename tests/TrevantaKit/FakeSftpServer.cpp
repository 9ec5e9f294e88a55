// A deliberately odd SFTP version 3 server for tests, run by sshd as the "sftp" subsystem. It serves
// real files by absolute path but misbehaves as its first argument says:
//   short-reads     every read answers at most 1000 bytes, and file sizes are reported
//   short-no-size   the same, with no sizes reported (downloads read sequentially)
//   temp-rename-fails  renaming a "*.temp" file is refused (other renames work, never overwriting)
//   huge-packet     the answer to the first request after the version claims a 4 GiB length
//   bad-listing     a directory listing claims more entries than it carries
//   silent          never answers, not even the version request
//   silent-after-N  answers the version and the first N requests, then nothing more (it goes on
//                   reading); the second argument names a file it creates when it first stays silent
//   lying-size      reports every file as 2^62 bytes long and answers every read with end-of-file;
//                   the second argument names a file that holds the count of reads so far; after
//                   100,000 reads it gives up and exits
//   eof-then-data   answers a read at offset 0 with end-of-file and every other read with data
//   size-too-large  reports every file 50,000 bytes longer than it is
//   shrinking       reports a file 50,000 bytes longer than it is the first time only, as if it
//                   had shrunk since
//   out-of-order    holds its answers back until 8 are waiting, or until no request has come for a
//                   moment, then sends them last first (SFTP matches answers by request id, not order)
//   plain           none of the above
// It offers no extensions, so clients fall back to plain renames.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string mode;
std::string marker;
int sizesReported = 0;
// Answers held back in the out-of-order mode, in the order they were made.
std::vector<std::string> held;
constexpr std::size_t kHeldAtMost = 8;
constexpr int kQuietMs = 20;

void writeMarker(const std::string &text) {
    if (marker.empty())
        return;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, text.data(), text.size()) < 0) {
    }
    ::close(fd);
}

bool readExactly(void *buffer, size_t size) {
    auto *p = static_cast<char *>(buffer);
    while (size > 0) {
        const ssize_t n = ::read(0, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

void writeAll(const std::string &data) {
    const char *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(1, p, left);
        if (n <= 0)
            _exit(1);
        p += n;
        left -= size_t(n);
    }
}

struct Out {
    std::string body;
    Out &u8(uint8_t v) {
        body.push_back(char(v));
        return *this;
    }
    Out &u32(uint32_t v) {
        const uint32_t be = htonl(v);
        body.append(reinterpret_cast<const char *>(&be), 4);
        return *this;
    }
    Out &u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Out &str(const std::string &s) {
        u32(uint32_t(s.size()));
        body += s;
        return *this;
    }
    void send() {
        Out framed;
        framed.u32(uint32_t(body.size()));
        // The version answer goes at once: it has no request id to be matched by.
        if (mode == "out-of-order" && uint8_t(body[0]) != 2)
            held.push_back(framed.body + body);
        else
            writeAll(framed.body + body);
    }
};

void sendHeldLastFirst() {
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        writeAll(*it);
    held.clear();
}

// Held answers go once enough wait, or once the client has sent all it will before it waits for them.
void releaseHeld() {
    if (held.empty())
        return;
    pollfd in{0, POLLIN, 0};
    if (held.size() >= kHeldAtMost || ::poll(&in, 1, kQuietMs) == 0)
        sendHeldLastFirst();
}

struct In {
    std::string data;
    size_t pos = 0;
    uint8_t u8() { return pos < data.size() ? uint8_t(data[pos++]) : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | u8();
        return v;
    }
    uint64_t u64() {
        const uint64_t high = u32();
        return (high << 32) | u32();
    }
    std::string str() {
        const uint32_t n = u32();
        std::string s = data.substr(pos, n);
        pos += n;
        return s;
    }
    void attrs() {
        const uint32_t flags = u32();
        if (flags & 1)
            u64();
        if (flags & 2)
            u32(), u32();
        if (flags & 4)
            u32();
        if (flags & 8)
            u32(), u32();
    }
};

void status(uint32_t id, uint32_t code, const std::string &message) {
    Out().u8(101).u32(id).u32(code).str(message).str("").send();
}

uint32_t codeFor(int error) {
    switch (error) {
    case ENOENT:
        return 2;
    case EACCES:
    case EPERM:
        return 3;
    default:
        return 4;
    }
}

void attributes(Out &out, const struct stat &st) {
    const bool withSize = mode != "short-no-size";
    out.u32((withSize ? 1u : 0u) | 4u | 8u);
    if (mode == "lying-size" && S_ISREG(st.st_mode))
        out.u64(uint64_t(1) << 62);
    else if ((mode == "size-too-large" || (mode == "shrinking" && sizesReported == 0)) && S_ISREG(st.st_mode))
        out.u64(uint64_t(st.st_size) + 50000);
    else if (withSize)
        out.u64(uint64_t(st.st_size));
    out.u32(st.st_mode).u32(uint32_t(st.st_atime)).u32(uint32_t(st.st_mtime));
    if (S_ISREG(st.st_mode))
        ++sizesReported;
}

} // namespace

int main(int argc, char **argv) {
    mode = argc > 1 ? argv[1] : "";
    marker = argc > 2 ? argv[2] : "";
    // "silent-after-N": how many requests are answered before the silence; -1 answers everything.
    long answerable = -1;
    if (mode == "silent")
        answerable = 0;
    else if (mode.rfind("silent-after-", 0) == 0)
        answerable = std::stol(mode.substr(13));
    bool silenceMarked = false;
    long reads = 0;
    bool hugeSent = false;
    for (;;) {
        releaseHeld();
        uint32_t length = 0;
        if (!readExactly(&length, 4))
            return 0;
        length = ntohl(length);
        In in;
        in.data.resize(length);
        if (length > (1u << 20) || !readExactly(in.data.data(), length))
            return 1;
        const uint8_t type = in.u8();
        if (mode == "silent" || (answerable == 0 && type != 1)) {
            if (!silenceMarked)
                writeMarker("silent");
            silenceMarked = true;
            continue;
        }
        if (type == 1) { // INIT
            Out().u8(2).u32(3).send();
            continue;
        }
        if (answerable > 0)
            --answerable;
        const uint32_t id = in.u32();
        if (mode == "huge-packet" && !hugeSent) {
            hugeSent = true;
            Out framed;
            framed.u32(0xFFFFFFF0u).u8(101).u32(id);
            writeAll(framed.body);
            continue;
        }
        switch (type) {
        case 3: { // OPEN
            const std::string path = in.str();
            const uint32_t pflags = in.u32();
            int flags = (pflags & 1) && (pflags & 2) ? O_RDWR : (pflags & 2) ? O_WRONLY : O_RDONLY;
            if (pflags & 8)
                flags |= O_CREAT;
            if (pflags & 16)
                flags |= O_TRUNC;
            const int fd = ::open(path.c_str(), flags, 0644);
            if (fd < 0)
                status(id, codeFor(errno), std::strerror(errno));
            else
                Out().u8(102).u32(id).str(std::to_string(fd)).send();
            break;
        }
        case 4: // CLOSE
            ::close(std::stoi(in.str()));
            status(id, 0, "Success");
            break;
        case 5: { // READ
            const int fd = std::stoi(in.str());
            const uint64_t offset = in.u64();
            if (mode == "lying-size") {
                writeMarker(std::to_string(++reads));
                if (reads > 100000)
                    return 1;
                status(id, 1, "End of file");
                break;
            }
            if (mode == "eof-then-data" && offset == 0) {
                status(id, 1, "End of file");
                break;
            }
            const uint32_t asked = in.u32();
            const uint32_t want = std::min<uint32_t>(asked, mode.rfind("short-", 0) == 0 ? 1000 : 1 << 20);
            std::vector<char> buffer(want);
            const ssize_t n = ::pread(fd, buffer.data(), want, off_t(offset));
            if (n < 0)
                status(id, 4, std::strerror(errno));
            else if (n == 0)
                status(id, 1, "End of file");
            else
                Out().u8(103).u32(id).str(std::string(buffer.data(), size_t(n))).send();
            break;
        }
        case 6: { // WRITE
            const int fd = std::stoi(in.str());
            const uint64_t offset = in.u64();
            const std::string data = in.str();
            if (::pwrite(fd, data.data(), data.size(), off_t(offset)) != ssize_t(data.size()))
                status(id, 4, std::strerror(errno));
            else
                status(id, 0, "Success");
            break;
        }
        case 7:    // LSTAT
        case 8:    // FSTAT
        case 17: { // STAT
            struct stat st {};
            const int rc = type == 8   ? ::fstat(std::stoi(in.str()), &st)
                           : type == 7 ? ::lstat(in.str().c_str(), &st)
                                       : ::stat(in.str().c_str(), &st);
            if (rc != 0) {
                status(id, codeFor(errno), std::strerror(errno));
                break;
            }
            Out out;
            out.u8(105).u32(id);
            attributes(out, st);
            out.send();
            break;
        }
        case 9: // SETSTAT: accepted, ignored
            in.str();
            in.attrs();
            status(id, 0, "Success");
            break;
        case 11: // OPENDIR
            Out().u8(102).u32(id).str("dir").send();
            break;
        case 12: // READDIR
            if (mode == "bad-listing")
                Out().u8(104).u32(id).u32(0x7FFFFFFF).str("a").str("a").u32(0).send();
            else
                status(id, 1, "End of file");
            break;
        case 13: // REMOVE
            if (::unlink(in.str().c_str()) != 0)
                status(id, codeFor(errno), std::strerror(errno));
            else
                status(id, 0, "Success");
            break;
        case 16: // REALPATH
            Out().u8(104).u32(id).u32(1).str("/").str("/").u32(0).send();
            break;
        case 18: { // RENAME, never over an existing file
            const std::string from = in.str();
            const std::string to = in.str();
            struct stat st {};
            if (mode == "temp-rename-fails" && from.size() > 5 &&
                from.compare(from.size() - 5, 5, ".temp") == 0)
                status(id, 3, "Permission denied");
            else if (::stat(to.c_str(), &st) == 0)
                status(id, 4, "Failure");
            else if (::rename(from.c_str(), to.c_str()) != 0)
                status(id, codeFor(errno), std::strerror(errno));
            else
                status(id, 0, "Success");
            break;
        }
        default:
            status(id, 8, "Operation unsupported");
        }
    }
}
