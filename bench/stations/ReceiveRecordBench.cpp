// One receive's placing of a few new photos into a station folder whose record of who placed what holds
// many contents, against the same into a folder whose record is empty: the record must cost a receive
// time and memory that do not grow with it.
//
//   kestrune-receive-record-bench [--contents 100000] [--photos 10] [--kib 512] [--pairs 9] [--flat]
//   kestrune-receive-record-bench --carry 2000000
//
// --flat: the record's claims and every receive are of one folder ("Flat"), as a studio's archive that
// one folder takes every send of; otherwise the claims are spread over folders of 1,000 and each receive
// goes into a folder of its own. The record's size on the disk per claim is printed once it is built.
// --carry: a record of the first form of that many lines (as a folder an earlier version filled) is
// carried into the database by one receive's opening of the record; its wall time and peak memory.
//
// Each receive is a process of its own (this program again, with "--place"), as the receive program is
// one per transfer: it writes the photos into an arrivals folder in the station folder's receiving folder
// (as rsync leaves them), then places them with the receive program's own placing (hashes, the lock, the
// record, the moves), and ends. Its wall time and peak memory (the kernel's ru_maxrss) are read by the
// parent; the two folders take turns (A B, then B A), and the medians and the median of the per-pair time
// ratios are printed.

#include "Copy/ArchiveBookkeeping.h"
#include "Copy/Fd.h"
#include "ReceiveTool/ArrivalPlacer.h"
#include "ReceiveTool/WritersRecord.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string receivingOf(const std::string &folder) {
    return folder + "/" + ArchiveBookkeeping::receivingFolderName;
}

std::string hexOf(std::mt19937_64 &random) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < 64; ++i)
        hex += digits[random() & 15];
    return hex;
}

bool flat = false;

// A station folder whose record holds `contents` claims of one station's photos.
int build(const std::string &folder, long contents) {
    fs::create_directories(receivingOf(folder));
    Fd receiving(::open(receivingOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    WritersRecord record;
    if (!receiving.valid() || !record.load(receiving.get()))
        return 1;
    std::mt19937_64 random(42);
    for (long i = 0; i < contents; ++i) {
        const std::string path = (flat ? std::string("Flat") : "Shoot " + std::to_string(i / 1000)) +
                                 "/IMG_" + std::to_string(i) + ".CR3";
        record.note(path, "Cam", hexOf(random), 25u << 20);
    }
    const auto everyFileStands = [](const std::string &) {
        return std::optional<WritersRecord::Standing>(WritersRecord::Standing{25u << 20, 0, 0});
    };
    return record.save(receiving.get(), 0700, everyFileStands) == 0 ? 0 : 1;
}

// One receive: `photos` new photos of `kib` KiB arrive and are placed.
int place(const std::string &folder, int round, int photos, int kib) {
    const std::string arrived = receivingOf(folder) + "/" + std::to_string(::getpid()) + "/arrived";
    const std::string day =
        flat ? std::string("Flat/R") + std::to_string(round) + "_" : "Day " + std::to_string(round) + "/";
    fs::create_directories(fs::path(arrived + "/" + day).parent_path());
    std::string bytes(std::size_t(kib) << 10, '\0');
    for (int i = 0; i < photos; ++i) {
        std::snprintf(bytes.data(), bytes.size(), "round %d photo %d", round, i);
        std::ofstream(arrived + "/" + day + "IMG_" + std::to_string(i) + ".CR3", std::ios::binary) << bytes;
    }
    Fd station(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd arrivedFd(::open(arrived.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::FILE *tell = std::fopen("/dev/null", "w");
    ArrivalPlacer placer(station.get(), "Cam", std::string(), tell);
    const ArrivalPlacer::Outcome outcome =
        placer.place(arrivedFd.get(), "kept-" + std::to_string(round), 30s);
    std::fclose(tell);
    fs::remove_all(fs::path(arrived).parent_path());
    return outcome.placed == std::size_t(photos) && outcome.notPlaced == 0 ? 0 : 1;
}

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

Run runChild(const std::vector<std::string> &words) {
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A record of the first form of `lines` claims, written as a stream.
int writeFirstForm(const std::string &folder, long lines) {
    fs::create_directories(receivingOf(folder));
    std::ofstream out(receivingOf(folder) + "/writers", std::ios::binary);
    EVP_MD_CTX *sum = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sum, EVP_sha256(), nullptr);
    const auto put = [&](const std::string &text) {
        out << text;
        EVP_DigestUpdate(sum, text.data(), text.size());
    };
    put("kestrune writers record 1\n");
    std::mt19937_64 random(7);
    for (long i = 0; i < lines; ++i) {
        const std::string path = "Shoot " + std::to_string(i / 5000) + "/IMG_" + std::to_string(i) + ".CR3";
        put(std::to_string(path.size()) + " 3 " + hexOf(random) + "\n" + path + "Cam\n");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(sum, digest, &length);
    EVP_MD_CTX_free(sum);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    out << "end " << lines << " " << hex << "\n";
    return out ? 0 : 1;
}

// One receive's opening of the record: the earlier form carried over.
int carry(const std::string &folder) {
    Fd receiving(::open(receivingOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    WritersRecord record;
    return receiving.valid() && record.load(receiving.get(), 0700) && !record.carriedInto().empty() &&
                   !record.pastUnknown()
               ? 0
               : 1;
}

int carryBench(const std::string &self, long lines) {
    char made[] = "/tmp/kestrune-record-bench-XXXXXX";
    if (!::mkdtemp(made))
        return 1;
    const std::string folder = std::string(made) + "/Old";
    std::vector<double> times, peaks;
    for (int round = 0; round < 3; ++round) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        if (writeFirstForm(folder, lines) != 0)
            return 1;
        const std::uintmax_t size = fs::file_size(receivingOf(folder) + "/writers");
        const Run run = runChild({self, "--carried", folder});
        if (!run.ok) {
            std::fprintf(stderr, "the record was not carried over\n");
            return 1;
        }
        const std::uintmax_t database = fs::file_size(receivingOf(folder) + "/" + WritersRecord::fileName);
        std::printf("round %d: %ld lines (%.0f MiB) carried over in %.2f s, peak %.1f MiB; database %.0f MiB "
                    "(%.0f bytes a claim)\n",
                    round, lines, double(size) / (1 << 20), run.seconds, run.peakMiB,
                    double(database) / (1 << 20), double(database) / double(lines));
        times.push_back(run.seconds);
        peaks.push_back(run.peakMiB);
    }
    std::printf("median: carried over in %.2f s, peak %.1f MiB\n", median(times), median(peaks));
    std::error_code ignored;
    fs::remove_all(made, ignored);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.back() == "--flat") {
        flat = true;
        args.pop_back();
    }
    if (args.size() == 3 && args[0] == "--build")
        return build(args[1], std::stol(args[2]));
    if (args.size() == 5 && args[0] == "--place")
        return place(args[1], std::stoi(args[2]), std::stoi(args[3]), std::stoi(args[4]));
    if (args.size() == 2 && args[0] == "--carried")
        return carry(args[1]);
    if (args.size() == 2 && args[0] == "--carry")
        return carryBench(argv[0], std::stol(args[1]));

    long contents = 100000;
    int photos = 10;
    int kib = 512;
    int pairs = 9;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--contents")
            contents = std::stol(args[i + 1]);
        else if (args[i] == "--photos")
            photos = std::stoi(args[i + 1]);
        else if (args[i] == "--kib")
            kib = std::stoi(args[i + 1]);
        else if (args[i] == "--pairs")
            pairs = std::stoi(args[i + 1]);
    }
    char made[] = "/tmp/kestrune-record-bench-XXXXXX";
    if (!::mkdtemp(made))
        return 1;
    const std::string root = made;
    const std::string empty = root + "/Empty";
    const std::string full = root + "/Full";
    const std::string self = argv[0];
    const auto buildStart = std::chrono::steady_clock::now();
    const std::string flatWord = flat ? "--flat" : "";
    const auto words = [&](std::vector<std::string> list) {
        if (flat)
            list.push_back(flatWord);
        return list;
    };
    if (!runChild(words({self, "--build", empty, "0"})).ok ||
        !runChild(words({self, "--build", full, std::to_string(contents)})).ok)
        return 1;
    const std::uintmax_t database = fs::file_size(receivingOf(full) + "/" + WritersRecord::fileName);
    std::printf("record of %ld contents built in %.1f s: %.1f MiB on the disk, %.0f bytes a claim\n",
                contents,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - buildStart).count(),
                double(database) / (1 << 20), double(database) / double(std::max(contents, 1L)));
    int round = 0;
    // A first receive into each, untimed.
    runChild(
        words({self, "--place", empty, std::to_string(round), std::to_string(photos), std::to_string(kib)}));
    runChild(
        words({self, "--place", full, std::to_string(round++), std::to_string(photos), std::to_string(kib)}));
    std::vector<double> emptyTimes, fullTimes, ratios, emptyPeaks, fullPeaks;
    for (int pair = 0; pair < pairs; ++pair, ++round) {
        const std::vector<std::string> emptyWords = words(
            {self, "--place", empty, std::to_string(round), std::to_string(photos), std::to_string(kib)});
        const std::vector<std::string> fullWords = words(
            {self, "--place", full, std::to_string(round), std::to_string(photos), std::to_string(kib)});
        Run a, b;
        if (pair % 2 == 0) {
            a = runChild(emptyWords);
            b = runChild(fullWords);
        } else {
            b = runChild(fullWords);
            a = runChild(emptyWords);
        }
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "a receive did not place every photo\n");
            return 1;
        }
        emptyTimes.push_back(a.seconds);
        fullTimes.push_back(b.seconds);
        ratios.push_back(b.seconds / a.seconds);
        emptyPeaks.push_back(a.peakMiB);
        fullPeaks.push_back(b.peakMiB);
        std::printf("pair %d: empty %.4f s %.1f MiB, %ld contents %.4f s %.1f MiB, ratio %.3f\n", pair,
                    a.seconds, a.peakMiB, contents, b.seconds, b.peakMiB, b.seconds / a.seconds);
    }
    std::printf(
        "median: empty %.4f s, full %.4f s, ratio %.3f (pairs %.3f–%.3f); peak memory empty %.1f MiB, "
        "full %.1f MiB (+%.1f MiB)\n",
        median(emptyTimes), median(fullTimes), median(ratios),
        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
        median(emptyPeaks), median(fullPeaks), median(fullPeaks) - median(emptyPeaks));
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
