/*
 * Computes SHA-256 through OpenSSL, from bytes fed in pieces or from an open file, and turns
 * digests into hex and back. The constructor and finish both leave the context ready for a new
 * message, so one object can hash many in turn. ofFile uses that same context and drops whatever
 * update had gathered before.
 */
#include "Copy/Sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

namespace {

// Fetched once: a fetch per file would cost more than hashing a small photo.
const EVP_MD *sha256() {
    static EVP_MD *const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

} // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || !sha256() || EVP_DigestInit_ex2(context_, sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::update(const void *bytes, size_t count) {
    // An empty view may carry a null pointer; it is not passed on.
    if (count > 0)
        EVP_DigestUpdate(context_, bytes, count);
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest.data(), &length);
    EVP_DigestInit_ex2(context_, sha256(), nullptr);
    return digest;
}

std::optional<Sha256::Digest> Sha256::soFar() const {
    // Finalising ends a context, so it is done on a copy, and update can go on with the original.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Digest digest{};
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest.data(), &length) != 1)
        return std::nullopt;
    return digest;
}

Sha256::Digest Sha256::of(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finish();
}

std::optional<Sha256::Digest> Sha256::ofFile(int fd, int64_t size, const Read &read) {
    constexpr size_t chunk = 1024 * 1024;
    // A small photo needs no more room than itself, and one byte past it that tells it holds more.
    const size_t room = size_t(std::min<int64_t>(int64_t(chunk), size + 1));
    // The buffer only grows and is kept for the next file.
    if (room_ < room) {
        buffer_.reset(new char[room]);
        room_ = room;
    }
    char *const buffer = buffer_.get();
    // Clears what an earlier file that failed midway left in the context.
    EVP_DigestInit_ex2(context_, sha256(), nullptr);
    int64_t at = 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, room, off_t(at));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        at += n;
        if (at > size) {
            // An errno of 0 tells the caller that the size did not match, as opposed to a failed
            // read.
            errno = 0;
            return std::nullopt;
        }
        update(buffer, size_t(n));
        // Short of the room at exactly the size: the file's end, without asking once more.
        if (at == size && size_t(n) < room)
            break;
    }
    if (at != size) {
        errno = 0;
        return std::nullopt;
    }
    return finish();
}

std::string Sha256::hex(const Digest &digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

std::optional<Sha256::Digest> Sha256::fromHex(std::string_view text) {
    Digest digest{};
    if (text.size() != digest.size() * 2)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        // Upper-case digits are refused, so only the spelling that hex writes is read back.
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < digest.size(); ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "a7" gives 10 and 7, hence 10 * 16 + 7 = 167.
        digest[i] = uint8_t(high << 4 | low);
    }
    return digest;
}
