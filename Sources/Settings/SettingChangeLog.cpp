/*
 * Hands each line about a changed setting to the installed writer, or to the shared log when there
 * is none.
 */
#include "Settings/SettingChangeLog.h"

#include "QuorLog/Log.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex writerMutex;

SettingChangeLog::Writer &installedWriter() {
    static SettingChangeLog::Writer writer;
    return writer;
}

} // namespace

namespace SettingChangeLog {

void log(const QString &line, std::source_location loc) {
    Writer writer;
    {
        QMutexLocker lock(&writerMutex);
        // Copied so that the writer runs unlocked; one that called setWriter under this
        // non-recursive mutex would deadlock.
        writer = installedWriter();
    }
    if (writer)
        writer(line, loc);
    else
        Log::shared().info(QStringLiteral("settings"), line, loc);
}

void setWriter(Writer writer) {
    QMutexLocker lock(&writerMutex);
    installedWriter() = std::move(writer);
}

} // namespace SettingChangeLog
