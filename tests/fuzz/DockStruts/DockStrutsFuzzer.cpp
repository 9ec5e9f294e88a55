// The strips that other windows' struts reserve, as the X server hands them over: any values, however
// large, against any screen in any root window.
#include "FuzzCheck.h"

#include "Platform/DockStruts.h"

#include <cstring>

namespace {

std::uint32_t word(const QByteArray &bytes, qsizetype at) {
    std::uint32_t value = 0;
    if (at + 4 <= bytes.size())
        std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = FuzzCheck::bytes(data, size);
    // The X server's sizes and places are 16-bit.
    const QSize root(int(word(bytes, 0) & 0xffff), int(word(bytes, 0) >> 16));
    const QRect screen(int(std::int16_t(word(bytes, 4) & 0xffff)), int(std::int16_t(word(bytes, 4) >> 16)),
                       int(word(bytes, 8) & 0xffff), int(word(bytes, 8) >> 16));
    QList<DockStruts::Strut> struts;
    for (qsizetype at = 12; at + 48 <= bytes.size() && struts.size() < 64; at += 48) {
        DockStruts::Strut strut{};
        for (int i = 0; i < 12; ++i)
            strut[size_t(i)] = word(bytes, at + 4 * i);
        struts << strut;
    }
    const QRect free = DockStruts::freeArea(screen, root, struts);
    FuzzCheck::require(free.left() >= screen.left() && free.top() >= screen.top() &&
                           free.right() <= screen.right() && free.bottom() <= screen.bottom(),
                       "the free area never reaches past the screen");
    return 0;
}
