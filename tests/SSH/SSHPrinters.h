#pragma once

#include "Monitor/StationBrowser.h"
#include "QtPrinters.h"
#include "SSH/SSHStation.h"
#include "Settings/SSHTarget.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for what the SSH steps return: a failing comparison shows the fields,
// not the object's bytes.
namespace SSHStation {

inline void PrintTo(LoginResult::Kind kind, std::ostream *out) {
    switch (kind) {
    case LoginResult::Kind::unreachable:
        *out << "unreachable";
        return;
    case LoginResult::Kind::other:
        *out << "other";
        return;
    case LoginResult::Kind::ok:
        *out << "ok";
        return;
    case LoginResult::Kind::keyNotAccepted:
        *out << "keyNotAccepted";
        return;
    case LoginResult::Kind::hostKeyChanged:
        *out << "hostKeyChanged";
        return;
    case LoginResult::Kind::hostKeyRevoked:
        *out << "hostKeyRevoked";
        return;
    }
    *out << "Kind(" << int(kind) << ')';
}

inline void PrintTo(const LoginResult &result, std::ostream *out) {
    PrintTo(result.kind(), out);
    if (!result.payload().isEmpty())
        *out << '(' << ::testing::PrintToString(result.payload()) << ')';
}

} // namespace SSHStation

inline void PrintTo(StationBrowser::Knock::Kind kind, std::ostream *out) {
    switch (kind) {
    case StationBrowser::Knock::Kind::noAnswer:
        *out << "noAnswer";
        return;
    case StationBrowser::Knock::Kind::couldNotAsk:
        *out << "couldNotAsk";
        return;
    case StationBrowser::Knock::Kind::answered:
        *out << "answered";
        return;
    }
    *out << "Kind(" << int(kind) << ')';
}

inline void PrintTo(const StationBrowser::Knock &knock, std::ostream *out) {
    PrintTo(knock.kind, out);
    if (!knock.text.isEmpty())
        *out << '(' << ::testing::PrintToString(knock.text) << ')';
}

inline void PrintTo(const SSHTarget &target, std::ostream *out) {
    *out << "SSHTarget{user " << ::testing::PrintToString(target.user) << ", host "
         << ::testing::PrintToString(target.host) << ", port "
         << (target.port ? std::to_string(*target.port) : std::string("none")) << ", displayName "
         << ::testing::PrintToString(target.displayName) << ", remotePath "
         << ::testing::PrintToString(target.remotePath) << '}';
}
