// Share addresses as a person types or pastes them: whatever is accepted names, to every reader, the
// server, port and share it was read as, holds no password, is a share GVfs would name a folder for and
// that folder's reader reads back the same, holds no control or format character nor a "%" that starts
// no escape, and names its server in ASCII; what is refused says so on one line.
#include "FuzzCheck.h"

#include "Monitor/ShareAddressEntry.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/ShareAddress.h"

#include <QStringList>
#include <QUrl>

namespace {
// Controls (C0, C1), format characters (bidirectional overrides and isolates, zero-width marks, tags),
// line and paragraph separators and lone surrogate halves, by code point.
bool hasInvisible(const QString &text) {
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool isHex(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Whether every "%" starts an escape of two hex digits.
bool escapesAreWhole(const QString &text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') &&
            (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString typed = QString::fromUtf8(FuzzCheck::bytes(data, size));
    const ShareAddressEntry::Reading reading = ShareAddressEntry::read(typed);
    if (!reading.entry) {
        FuzzCheck::require(!reading.problem.isEmpty(), "a refused address says why");
        FuzzCheck::require(FuzzCheck::oneLogLine(reading.problem), "the reason stays on one line");
        FuzzCheck::require(reading.problem.size() <= 200, "the reason fits its line");
        return 0;
    }
    const ShareAddressEntry::Entry &entry = *reading.entry;
    FuzzCheck::require(typed.trimmed().size() <= ShareAddressEntry::maxLength, "a long address is refused");
    FuzzCheck::require(reading.problem.isEmpty(), "an accepted address has no problem");
    FuzzCheck::require(GvfsShareFolder::isHostName(entry.share.server), "the server is a host name");
    FuzzCheck::require(GvfsShareFolder::isShareName(entry.share.share), "the share is one path component");
    FuzzCheck::require(!entry.share.user.contains(QLatin1Char(':')), "no password, not even escaped");
    FuzzCheck::require(FuzzCheck::oneLogLine(entry.share.user), "the user name stays on one line");
    FuzzCheck::require(FuzzCheck::oneLogLine(entry.shareURL), "the address stays on one line");
    FuzzCheck::require(ShareAddress::withoutPassword(entry.shareURL) == entry.shareURL,
                       "the address holds no password");
    if (!entry.folder.isEmpty()) {
        for (const QString &folder : entry.folder.split(QLatin1Char('/')))
            FuzzCheck::require(GvfsShareFolder::isShareName(folder) && folder != QLatin1String("."),
                               "each folder is one path component");
    }

    // What a person could not see, and escapes that are none, are refused rather than carried along.
    FuzzCheck::require(!hasInvisible(typed.trimmed()),
                       "the typed address holds no control or format character");
    FuzzCheck::require(escapesAreWhole(typed.trimmed()), "every % of the typed address starts an escape");
    for (const QString &part : {entry.share.user, entry.share.share, entry.folder})
        FuzzCheck::require(!hasInvisible(part), "no part holds a control or format character, even escaped");
    FuzzCheck::require(escapesAreWhole(entry.shareURL), "every % of the address starts an escape");
    // An international server name is handed on, and recorded, in its ASCII form.
    for (const QChar c : entry.share.server)
        FuzzCheck::require(c.unicode() < 0x80, "the server is named in ASCII");

    // The address names what was read, to this application's reader and to a URL parser.
    FuzzCheck::require(GvfsShareFolder::url(entry.share) == entry.shareURL, "the address is the share's");
    const QUrl url(entry.shareURL, QUrl::StrictMode);
    FuzzCheck::require(url.isValid(), "the address is a valid URL");
    FuzzCheck::require(url.path(QUrl::FullyDecoded) == QLatin1Char('/') + entry.share.share,
                       "a URL reader sees the share");
    FuzzCheck::require(url.password().isEmpty(), "a URL reader sees no password");

    // Once mounted, GVfs names a folder for the share, which reads back as the same share.
    const std::optional<GvfsShareFolder::Share> back =
        GvfsShareFolder::parse(GvfsShareFolder::folderName(entry.share));
    FuzzCheck::require(back.has_value(), "the share folder GVfs names is read");
    FuzzCheck::require(*back == entry.share, "the share folder reads back as the same share");
    return 0;
}
