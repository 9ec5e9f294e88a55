#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

struct evp_md_ctx_st;

// SHA-256 of a photo's bytes, as the Remote Stations compare them: taken while a copy reads them from the
// source, kept in the backup's record, and held against the archive copy's bytes before the source goes.
// No Qt, so that a helper without it can hash the same way.
class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const void *bytes, size_t count);
    // The digest of every byte given so far; the hash starts afresh after it.
    Digest finish();
    // The digest of every byte given so far, while the hash goes on; nothing when no room could be had
    // to finish a copy of it.
    std::optional<Digest> soFar() const;
    // The digest of these bytes alone.
    static Digest of(std::string_view bytes);

    // Reads as pread does; a caller passes its own to watch each read.
    using Read = std::function<ssize_t(int fd, void *buffer, size_t count, off_t offset)>;
    // The digest of an open file that holds exactly `size` bytes: nothing when it holds more or fewer,
    // or a read failed (errno set then, 0 for a size that differs). What was given before is dropped;
    // one hash reads many files into the same room.
    std::optional<Digest> ofFile(int fd, int64_t size, const Read &read);

    static std::string hex(const Digest &digest);
    // Exactly 64 lowercase hexadecimal digits, else nothing.
    static std::optional<Digest> fromHex(std::string_view text);

private:
    evp_md_ctx_st *context_;
    std::unique_ptr<char[]> buffer_;
    size_t room_ = 0;
};
