/*
 * Works out why the process started and words it for the log. URLs reach a URLRecord through
 * noteLaunchURL until finishLaunch adds those among the arguments, closes the record and returns
 * the reason, which startLineText turns into text.
 */
#include "App/LaunchReason.h"

#include "QuorLog/LogEscape.h"

#include <QUrl>

QString LaunchReason::startLineText() const {
    switch (kind_) {
    case Kind::url:
        // The trigger is looked for anywhere in the text, not parsed as a query item.
        if (urlText_.contains(QLatin1String("trigger=schedule")))
            return QStringLiteral("started by the daily schedule (systemd timer → ") +
                   LogEscape::escaped(urlText_) + QLatin1Char(')');
        return QStringLiteral("started to open ") + LogEscape::escaped(urlText_);
    case Kind::notDefault:
        return QStringLiteral("started by the desktop to open something (not a plain launch)");
    case Kind::normal:
        break;
    }
    return QStringLiteral("started normally (taskbar, file manager, login item or command line)");
}

bool LaunchReason::isAppURL(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("kestrune"), Qt::CaseInsensitive) == 0;
}

void LaunchReason::URLRecord::noteLaunchURL(const QString &text) {
    if (!launchFinished_ && !pendingURL_)
        pendingURL_ = text;
}

LaunchReason LaunchReason::URLRecord::finishLaunch(const QStringList &arguments) {
    // A URL noted earlier keeps its place. The flag may be set only after this loop, or
    // noteLaunchURL would drop the arguments' URLs.
    for (const QString &argument : arguments) {
        if (isAppURL(argument))
            noteLaunchURL(argument);
    }
    launchFinished_ = true;
    if (pendingURL_)
        return url(*pendingURL_);
    return arguments.isEmpty() ? normal() : notDefault();
}

LaunchReason::URLRecord &LaunchReason::record() {
    static URLRecord processRecord;
    return processRecord;
}
