// The SFTP client and its transfers against a server played from the input. The server reads the
// client's requests like a real one and takes each of its answers from the input: which request it
// answers, with what kind of reply and what in it, or raw bytes of any framing. A listing, a
// download, an upload and the small requests run one after another; each may fail, none may crash,
// hang or run on past the input. When the input ends the stream breaks, as a dropped channel would.
#include "QuorLog/Log.h"
#include "TrevantaKit/Backends/SFTPByteStream.h"
#include "TrevantaKit/Backends/SFTPClient.h"
#include "TrevantaKit/Backends/SFTPOperations.h"
#include "TrevantaKit/TransferError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

using namespace TrevantaKit;

namespace {

// The largest data answer: chunks of the transfers come in many small pieces, which keeps a run
// short and reaches the re-asking of short reads.
constexpr size_t kMaxData = 512;

struct Request {
    uint8_t type = 0;
    uint32_t id = 0;
    uint32_t length = 0; // what a read asked for
};

class Output {
public:
    Output &u8(uint8_t v) {
        bytes_.push_back(static_cast<char>(v));
        return *this;
    }
    Output &u32(uint32_t v) {
        char b[4];
        qToBigEndian(v, b);
        bytes_.append(b, 4);
        return *this;
    }
    Output &u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
    Output &str(const std::string &s) {
        u32(static_cast<uint32_t>(s.size()));
        bytes_ += s;
        return *this;
    }
    std::string framed() const {
        Output f;
        f.u32(static_cast<uint32_t>(bytes_.size()));
        return f.bytes_ + bytes_;
    }

private:
    std::string bytes_;
};

class ScriptedServer : public SFTPByteStream {
public:
    ScriptedServer(const uint8_t *data, size_t size) : script_(data), size_(size) {}

    qsizetype write(const char *data, qsizetype size, int) override {
        if (closed_)
            throw SFTPProtocolError("closed");
        incoming_.append(data, static_cast<size_t>(size));
        // Requests are taken apart as the client framed them.
        while (incoming_.size() >= 9) {
            const uint32_t length = qFromBigEndian<quint32>(incoming_.data());
            if (length < 5 || incoming_.size() < 4 + size_t(length))
                break;
            Request r;
            r.type = static_cast<uint8_t>(incoming_[4]);
            r.id = qFromBigEndian<quint32>(incoming_.data() + 5);
            if (r.type == 5 && length >= 5 + 4) {
                // READ: id, handle, offset, length; the length is the last word.
                r.length = qFromBigEndian<quint32>(incoming_.data() + 4 + length - 4);
            }
            if (r.type != 1)
                pending_.push_back(r);
            incoming_.erase(0, 4 + size_t(length));
        }
        return size;
    }

    qsizetype read(char *buffer, qsizetype capacity, int) override {
        if (closed_)
            throw SFTPProtocolError("closed");
        while (outgoing_.empty()) {
            if (at_ >= size_)
                throw SFTPProtocolError("the script has ended");
            if (!perform())
                return 0; // nothing this time, as a server that is slow to answer
        }
        const size_t n = std::min(outgoing_.size(), static_cast<size_t>(capacity));
        std::copy_n(outgoing_.data(), n, buffer);
        outgoing_.erase(0, n);
        return static_cast<qsizetype>(n);
    }

    void close() override { closed_ = true; }

private:
    uint8_t next() { return at_ < size_ ? script_[at_++] : 0; }
    uint16_t next16() { return static_cast<uint16_t>(next() << 8 | next()); }
    uint64_t next64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | next();
        return v;
    }

    // The request an answer goes to; the oldest when the script says nothing else.
    bool take(Request *r) {
        if (pending_.empty())
            return false;
        const size_t k = next() % pending_.size();
        *r = pending_[k];
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
        return true;
    }

    void attributes(Output &o) {
        const uint8_t flags = next();
        o.u32(flags & 0x8F);
        if (flags & 1)
            o.u64(flags & 0x40 ? next64() : next16());
        if (flags & 2)
            o.u32(next()).u32(next());
        if (flags & 4)
            o.u32(flags & 0x20 ? 0040755 : 0100644);
        if (flags & 8)
            o.u32(next()).u32(next16());
    }

    void data(Output &o, const Request &r) {
        const size_t asked = r.length ? r.length : kMaxData;
        const size_t n = std::min<size_t>(next16() % (kMaxData + 64), asked + 8);
        o.str(std::string(n, static_cast<char>('a' + n % 26)));
    }

    void status(uint32_t id, uint32_t code) {
        outgoing_ += Output().u8(101).u32(id).u32(code).str("m").str("").framed();
    }

    // The answer a working server would give, with sizes and counts from the script.
    void natural(const Request &r) {
        Output o;
        switch (r.type) {
        case 3:  // OPEN
        case 11: // OPENDIR
            o.u8(102).u32(r.id).str("h" + std::to_string(next() % 4));
            break;
        case 5: // READ
            if (next() % 8 == 0) {
                status(r.id, 1);
                return;
            }
            o.u8(103).u32(r.id);
            data(o, r);
            break;
        case 8:  // FSTAT
        case 17: // STAT
            o.u8(105).u32(r.id).u32(1).u64(next16());
            break;
        case 12: { // READDIR
            if (next() % 2) {
                status(r.id, 1);
                return;
            }
            const uint8_t count = next() % 4;
            o.u8(104).u32(r.id).u32(count);
            for (uint8_t i = 0; i < count; ++i) {
                o.str(std::string(1 + next() % 3, static_cast<char>('a' + i))).str("long");
                attributes(o);
            }
            break;
        }
        case 16: // REALPATH
            o.u8(104).u32(r.id).u32(1).str("/home").str("").u32(0);
            break;
        default:
            status(r.id, 0);
            return;
        }
        outgoing_ += o.framed();
    }

    // One step of the script; false for a step that sends nothing this time.
    bool perform() {
        Request r;
        switch (next() % 10) {
        case 0: { // raw bytes, any framing
            const uint8_t n = next();
            for (uint8_t i = 0; i < n && at_ < size_; ++i)
                outgoing_.push_back(static_cast<char>(next()));
            return true;
        }
        case 1:
            if (take(&r))
                status(r.id, next() % 10);
            return true;
        case 2:
            if (take(&r)) {
                Output o;
                o.u8(103).u32(r.id);
                data(o, r);
                outgoing_ += o.framed();
            }
            return true;
        case 3:
            if (take(&r))
                outgoing_ += Output().u8(102).u32(r.id).str(std::string(next() % 8, 'h')).framed();
            return true;
        case 4:
            if (take(&r)) {
                Output o;
                o.u8(105).u32(r.id);
                attributes(o);
                outgoing_ += o.framed();
            }
            return true;
        case 5: { // a reply to a request the client never made, or of an unknown kind
            outgoing_ += Output().u8(next()).u32(next()).u32(0).framed();
            return true;
        }
        case 6: { // the version answer
            Output o;
            o.u8(2).u32(next() % 5);
            if (next() % 2)
                o.str("posix-rename@openssh.com").str("1");
            outgoing_ += o.framed();
            return true;
        }
        case 7:
            return false;
        case 8: { // every waiting read answered at once
            std::deque<Request> rest;
            for (const Request &p : pending_) {
                if (p.type == 5) {
                    Output o;
                    o.u8(103).u32(p.id);
                    data(o, p);
                    outgoing_ += o.framed();
                } else {
                    rest.push_back(p);
                }
            }
            pending_.swap(rest);
            return true;
        }
        default:
            if (!pending_.empty()) {
                r = pending_.front();
                pending_.pop_front();
                natural(r);
            }
            return true;
        }
    }

    const uint8_t *script_;
    size_t size_;
    size_t at_ = 0;
    bool closed_ = false;
    std::string incoming_;
    std::string outgoing_;
    std::deque<Request> pending_;
};

template <class F> void tolerant(F &&step) {
    try {
        step();
    } catch (const TransferError &) {
    } catch (const SFTPProtocolError &) {
    } catch (const SFTPStatusError &) {
    } catch (const SFTPCancelled &) {
    }
}

struct Folder {
    Folder() {
        Log::shared().setSinks({});
        QFile upload(dir.filePath(QStringLiteral("up.bin")));
        if (!dir.isValid() || !upload.open(QIODevice::WriteOnly) ||
            upload.write(QByteArray(40000, 'u')) != 40000)
            std::abort();
    }
    QTemporaryDir dir;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Folder folder;
    SFTPClient client(std::make_unique<ScriptedServer>(data, size));
    client.setReplyTimeout(60000);
    tolerant([&] { client.open(); });
    tolerant([&] {
        const QByteArray handle = client.openDirectory(QStringLiteral("/d"));
        // A listing ends with the server; the script bounds it.
        while (!client.readDirectory(handle).isEmpty()) {
        }
        client.closeHandle(handle);
    });
    const QString local = folder.dir.filePath(QStringLiteral("down.bin"));
    int reports = 0;
    tolerant([&] {
        SFTPOperations::download(
            client, QStringLiteral("/f"), local, 4,
            [&](const TransferProgress &p) {
                ++reports;
                if (p.bytesTransferred < 0)
                    std::abort();
            },
            CancelToken());
    });
    // Whatever happened, no partial file stays behind.
    if (QFile::exists(local + QStringLiteral(".part")))
        std::abort();
    tolerant([&] {
        SFTPOperations::upload(client, folder.dir.filePath(QStringLiteral("up.bin")), QStringLiteral("/u"), 3,
                               {}, CancelToken());
    });
    tolerant([&] { (void)client.realPath(QStringLiteral(".")); });
    tolerant([&] { (void)client.stat(QStringLiteral("/s")); });
    tolerant([&] { client.rename(QStringLiteral("/a"), QStringLiteral("/b")); });
    QFile::remove(local);
    return 0;
}
