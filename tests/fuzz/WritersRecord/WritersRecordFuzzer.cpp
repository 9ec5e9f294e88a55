// The record of who placed what, read from whatever a disk holds under its names: a record of an earlier
// form (its index, a part the index names, or the first form's single file), carried over as a stream,
// and the database itself. Whatever the bytes, the reading ends; what an earlier form hands on is a
// claim of a real path and station; a record it carries over whole names every claim it handed on; and
// database bytes are opened, looked up in and written to without a crash, or found damaged.
#include "FuzzCheck.h"

#include "ReceiveTool/WritersRecord.h"
#include "ReceiveTool/WritersRecordOldForms.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int folderFd = -1;
std::string fixture;

void put(const std::string &bytes, const std::string &name) {
    const std::string path = fixture + "/" + name;
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ||
        std::fclose(file) != 0)
        std::abort();
}

void clear() {
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(fixture, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

std::string sha256Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

const auto nothingStands = [](const std::string &) { return std::optional<WritersRecord::Standing>(); };

// Reads what stands, checks each claim handed on, and carries it over: a whole reading names them all.
void readAndCarry() {
    std::vector<WritersRecordOldForms::Claim> claims;
    const WritersRecordOldForms::Reading reading =
        WritersRecordOldForms::read(folderFd, [&](const WritersRecordOldForms::Claim &claim) {
            FuzzCheck::require(!claim.path.empty() && !claim.station.empty() &&
                                   claim.path.find('\0') == std::string::npos && !claim.claim.empty(),
                               "a claim handed on names a path, a station and its bytes");
            if (claims.size() < 64)
                claims.push_back(claim);
            return true;
        });
    WritersRecord record;
    const bool loaded = record.load(folderFd);
    if (reading.outcome == WritersRecordOldForms::Outcome::whole) {
        FuzzCheck::require(loaded && !record.carriedDamaged(), "a whole record is carried over");
        for (const WritersRecordOldForms::Claim &claim : claims)
            FuzzCheck::require(!record.writerOf(claim.path, claim.claim).empty(),
                               "every claim of a whole record is carried over");
    }
    if (reading.outcome == WritersRecordOldForms::Outcome::damaged)
        FuzzCheck::require(loaded && record.pastUnknown(),
                           "a damaged record carries what it could, past unknown");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char name[] = "/tmp/writers-record-fuzz-XXXXXX";
    if (!::mkdtemp(name))
        std::abort();
    fixture = name;
    folderFd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        std::abort();
    std::atexit([] {
        ::close(folderFd);
        std::error_code ignored;
        std::filesystem::remove_all(fixture, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);

    // As the index or the first form's single file.
    clear();
    put(input, WritersRecordOldForms::kIndexName);
    readAndCarry();

    // As a part that a sound index names, of either form.
    for (const char *form : {"2", "3"}) {
        clear();
        ::mkdirat(folderFd, WritersRecordOldForms::kPartFolderName, 0700);
        put(input, std::string(WritersRecordOldForms::kPartFolderName) + "/00.1");
        std::string index = std::string("kestrune writers record ") + form + "\npart 00 1 " +
                            std::to_string(input.size()) + " " + std::to_string(input.size()) + " " +
                            sha256Hex(input) + "\n";
        index += "end 1 " + sha256Hex(index) + "\n";
        put(index, WritersRecordOldForms::kIndexName);
        if (!input.empty())
            readAndCarry();
    }

    // As the database: opened, looked up in and written to, or found damaged; never a crash.
    clear();
    put(input, WritersRecord::fileName);
    WritersRecord record;
    if (record.load(folderFd)) {
        record.mentions("a.jpg");
        record.writerOf("Sub/a.jpg", std::string(64, 'a'));
        record.note("Sub/b.jpg", "S", std::string(64, 'b'), 1);
        if (record.save(folderFd, 0600, nothingStands) == 0) {
            WritersRecord again;
            FuzzCheck::require(again.load(folderFd) &&
                                   again.writerOf("Sub/b.jpg", std::string(64, 'b')) == "S",
                               "a claim saved is read back");
        }
    }
    return 0;
}
