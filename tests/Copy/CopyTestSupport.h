#pragma once

#include "LogCapture.h"

#include "Copy/CopyEngine.h"
#include "Copy/SourceRecord.h"
#include "QuorLog/Log.h"
#include "TempHome.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>

#include <sys/stat.h>

// Readable QString values in test failures.
void PrintTo(const QString &text, std::ostream *out);

// A source folder and a destination folder in a fresh temporary folder, and the usual rules.
class CopyFixture : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QTemporaryDir dir;
    QString src;
    QString dst;
    // The run's "now": a fixed moment.
    QDateTime now;
    qint64 nowNs = 0;

    CopyJob job() const;
    CopyRules rules(double minAgeMinutes = 10, std::optional<int> deleteAfterDays = std::nullopt) const;
    // Path of a source file, of its backup.
    QString s(const QString &rel) const { return src + QLatin1Char('/') + rel; }
    QString b(const QString &rel) const { return dst + QStringLiteral("/Cam/") + rel; }

    CopySummary run(const CopyRules &r, DryRunCollector *collector = nullptr);
    CopySummary run(const CopyJob &j, const CopyRules &r, DryRunCollector *collector = nullptr);
    QList<TransferProgress> reports;
};

inline constexpr qint64 nsPerSecond = 1'000'000'000;
inline constexpr qint64 nsPerDay = 86'400 * nsPerSecond;

// Writes the file (making its folders) and gives it the modification time.
void writeFile(const QString &path, const QByteArray &bytes, qint64 mtimeNs);
void setMtime(const QString &path, qint64 mtimeNs);
qint64 mtimeOf(const QString &path);
QByteArray readAll(const QString &path);
bool exists(const QString &path);
// Every entry below the folder: relative path -> "type size mtime" (links by their own values).
QMap<QString, QString> snapshot(const QString &folder);
// The entry's own values, a link's not followed; a failed test where there is none.
struct stat lstatOf(const QString &path);
// The record of its source that a copy carries; nothing when it carries none that reads.
std::optional<SourceRecord> recordOf(const QString &path);
// Runs a tool to its end, a minute at most: nothing when it ended well, else what went wrong.
QString runTool(const QString &program, const QStringList &arguments);
