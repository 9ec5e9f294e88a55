#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// A private headless Wayland compositor (sway on wlroots' headless backend, software rendering) with
// one output of the given size and a bar at its top, for tests that need a real Wayland session.
// sway refuses to run as root, so a test run as root starts it as "nobody" in a folder that user
// may enter; the clients of this process reach it by the socket's whole path. Stopped with the object.
class SwayServer {
public:
    SwayServer() = default;
    ~SwayServer();
    SwayServer(const SwayServer &) = delete;
    SwayServer &operator=(const SwayServer &) = delete;

    // Starts sway and waits for its socket, within a time limit (with its X server, Xwayland, too
    // where asked, and for the display it serves). False when it cannot.
    bool start(const QSize &output, bool xwayland = false);
    bool available() const { return process_ != nullptr; }
    // The whole path of the Wayland socket, for WAYLAND_DISPLAY.
    const QString &socket() const { return socket_; }
    // The display of sway's Xwayland (":1"), empty without one.
    const QString &xDisplay() const { return xDisplay_; }
    // Gives the output another size (in its own pixels) and scale, as a person would in the settings;
    // true once sway reports the output's logical rectangle for them.
    bool setOutput(const QSize &pixels, double scale);
    // Why it did not start.
    const QString &problem() const { return problem_; }

    // An answer of sway's IPC ("get_tree", "get_outputs"), or nothing.
    std::optional<QJsonDocument> ask(const QString &type) const;
    // The output's rectangle as sway has it.
    std::optional<QRect> outputRect() const;
    // The rectangle of the client content sway gives the window whose title this is (in the output's
    // coordinates; for a tiled window the tile less its title bar and borders), or nothing.
    std::optional<QRect> windowRect(const QString &title) const;

    // The whole rectangle sway gives the window, its title bar and borders included, or nothing.
    std::optional<QRect> frameRect(const QString &title) const;
    // The part of the output that windows get: the output less its bar.
    std::optional<QRect> workspaceRect() const;

    static SwayServer &shared();

private:
    // A window's node: its rectangle (borders included), its content's within it, its title bar's.
    struct Node {
        QRect rect;
        QRect content;
        QRect title;
    };
    std::optional<Node> windowNode(const QString &title) const;

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> process_;
    QString socket_;
    QString ipc_;
    QString xDisplay_;
    QString problem_;
};
