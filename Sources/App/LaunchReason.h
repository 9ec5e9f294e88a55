#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Why the application was started, for the start line of the log: to open a "kestrune://" URL
// (above all the daily schedule's run URL), with some other argument, or plainly.
class LaunchReason {
public:
    enum class Kind { url, notDefault, normal };

    static LaunchReason url(const QString &text) { return LaunchReason(Kind::url, text); }
    static LaunchReason notDefault() { return LaunchReason(Kind::notDefault, {}); }
    static LaunchReason normal() { return LaunchReason(Kind::normal, {}); }

    Kind kind() const { return kind_; }
    // The URL text exactly as it arrived; empty for the other kinds.
    const QString &urlText() const { return urlText_; }

    // The first part of the start line, e.g. "started by the daily schedule (systemd timer →
    // kestrune://run?trigger=schedule)". Control characters of the URL are escaped for the log.
    QString startLineText() const;

    // True for a text that names this application's URL scheme ("kestrune:").
    static bool isAppURL(const QString &text);

    // The URLs that arrive while the application starts: only the first one before launch has
    // finished counts. Main thread only.
    class URLRecord {
    public:
        // Keeps the text when launch has not finished and no URL was kept yet.
        void noteLaunchURL(const QString &text);
        // Closes the record and gives the reason. `arguments` are the command-line arguments
        // without the program itself: a URL among them counts as having arrived during launch;
        // any other argument means something was asked for, none a plain launch.
        LaunchReason finishLaunch(const QStringList &arguments);

        bool launchFinished() const { return launchFinished_; }
        const std::optional<QString> &pendingURL() const { return pendingURL_; }

    private:
        bool launchFinished_ = false;
        std::optional<QString> pendingURL_;
    };

    // The record of this process.
    static URLRecord &record();

    bool operator==(const LaunchReason &) const = default;

private:
    LaunchReason(Kind kind, const QString &text) : kind_(kind), urlText_(text) {}

    Kind kind_;
    QString urlText_;
};
