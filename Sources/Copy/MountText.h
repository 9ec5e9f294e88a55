#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

// The escapes of the kernel's mount table and of fstab (a blank, tab, line break and backslash as a
// backslash and three octal digits), which the station folder's records use too for any byte that would
// break their lines; the splitting of their lines into fields; and the bounded reading of their text.
namespace MountText {

// What an open file holds, read up to a little past `largest` (a longer file is none of these texts).
inline std::string readAll(int fd, std::size_t largest) {
    std::string text;
    char buffer[65536];
    while (text.size() <= largest) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    return text;
}

inline std::vector<std::string> split(const std::string &text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = text.find(at, from);
        parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            return parts;
        from = end + 1;
    }
}

inline std::string unescaped(const std::string &field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += char(std::stoi(digits, nullptr, 8) & 0xff);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

inline std::string escaped(const std::string &value) {
    std::string out;
    for (const unsigned char c : value) {
        if (c < 0x21 || c == 0x7f || c == '\\') {
            char code[5];
            std::snprintf(code, sizeof code, "\\%03o", unsigned(c));
            out += code;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace MountText
