#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// A private X server (Xvfb) on a free display for the tests that need real X11 windows; stopped
// when the object goes. Without Xvfb installed nothing starts and available() is false.
class X11Server {
public:
    X11Server() = default;
    ~X11Server();
    X11Server(const X11Server &) = delete;
    X11Server &operator=(const X11Server &) = delete;

    // Starts Xvfb on a display it finds free; bounded in time.
    bool start();
    bool available() const { return process_ != nullptr; }
    // ":<n>".
    const QString &display() const { return display_; }

    static X11Server &shared();

private:
    std::unique_ptr<QProcess> process_;
    QString display_;
};
