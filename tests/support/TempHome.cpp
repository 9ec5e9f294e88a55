/*
 * Redirects the home variables of the whole process in the constructor and puts them back in the
 * destructor. Because the environment is shared, objects must be nested, the last made being
 * destroyed first, and no other thread should read it meanwhile.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {
const char *const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

void setVariable(const QByteArray &name, const QByteArray &value) {
    ::setenv(name.constData(), value.constData(), 1);
}
} // namespace

TempHome::TempHome() {
    for (const char *name : kVariables) {
        const char *value = std::getenv(name);
        // Remembers whether the variable existed, since unset and empty both give an empty value
        // here.
        saved_.push_back({name, value ? QByteArray(value) : QByteArray(), value != nullptr});
    }
    const QByteArray home = QFile::encodeName(dir_.path());
    setVariable("HOME", home);
    setVariable("XDG_CONFIG_HOME", home + "/.config");
    setVariable("XDG_DATA_HOME", home + "/.local/share");
    setVariable("XDG_CACHE_HOME", home + "/.cache");
    setVariable("XDG_STATE_HOME", home + "/.local/state");
    QDir(dir_.path()).mkpath(QStringLiteral(".runtime"));
    // Mode 0700, as the XDG rules demand for a runtime folder.
    QFile::setPermissions(dir_.filePath(QStringLiteral(".runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setVariable("XDG_RUNTIME_DIR", home + "/.runtime");
}

TempHome::~TempHome() {
    for (const Saved &s : saved_) {
        if (s.wasSet)
            setVariable(s.name, s.value);
        else
            ::unsetenv(s.name.constData());
    }
}
