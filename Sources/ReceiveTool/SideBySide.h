#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Files read side by side: a station waits on the machine's reading and hashing speed rather than one
// processor's.
namespace SideBySide {

// Calls each(i) once for every i below count, on at most `most` threads at once, this one among them;
// returns when every call has. Where no further thread can be had, those there are do the rest.
template <class Each> void forEach(std::size_t count, std::size_t most, const Each &each) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            each(i);
    };
    const std::size_t helpers =
        std::min<std::size_t>({most, std::max(1u, std::thread::hardware_concurrency()), count});
    std::vector<std::thread> others;
    for (std::size_t i = 1; i < helpers; ++i) {
        try {
            others.emplace_back(work);
        } catch (const std::system_error &) {
            break;
        }
    }
    work();
    for (std::thread &other : others)
        other.join();
}

} // namespace SideBySide
