#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <vector>

#include <gtest/gtest.h>

// Points HOME (and the XDG folders that hang off it) at a fresh temporary folder for the
// life of the object, and restores the previous values afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return dir_.path(); }
    // A path inside the temporary HOME.
    QString filePath(const QString &relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
    struct Saved {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

// A test fixture whose every test runs with its own temporary HOME.
class TempHomeTest : public ::testing::Test {
protected:
    TempHome home;
};
