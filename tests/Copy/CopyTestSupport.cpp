/*
 * Gives the copy tests a source and a destination in a temporary folder, a fixed moment as the
 * clock, and helpers that write and read files with exact times. SetUp stores the paths and the
 * moment first, because job(), rules() and run() are built from them. Progress from successive
 * runs gathers in one list, so a test that runs twice finds the reports of both there. Times
 * travel through the helpers as nanoseconds since the epoch.
 */
#include "CopyTestSupport.h"

#include "Copy/CopyFaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

void PrintTo(const QString &text, std::ostream *out) {
    *out << '"' << text.toStdString() << '"';
}

void CopyFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    src = dir.filePath(QStringLiteral("Cam"));
    dst = dir.filePath(QStringLiteral("Archive"));
    ASSERT_TRUE(QDir().mkpath(src));
    ASSERT_TRUE(QDir().mkpath(dst));
    now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    nowNs = CopyEngine::toNs(now);
}

void CopyFixture::TearDown() {
    // A fault that a test switched on must not reach the next test in the same process.
    CopyFaults::clearAll();
}

CopyJob CopyFixture::job() const {
    CopyJob j;
    j.name = QStringLiteral("Main Images");
    j.source = src;
    j.destinationRoot = dst;
    return j;
}

CopyRules CopyFixture::rules(double minAgeMinutes, std::optional<int> deleteAfterDays) const {
    CopyRules r;
    r.minAgeMinutes = minAgeMinutes;
    r.deleteAfterDays = deleteAfterDays;
    r.now = now;
    return r;
}

CopySummary CopyFixture::run(const CopyRules &r, DryRunCollector *collector) {
    return run(job(), r, collector);
}

CopySummary CopyFixture::run(const CopyJob &j, const CopyRules &r, DryRunCollector *collector) {
    CancelFlag cancel;
    return CopyEngine::run(
        j, r, cancel, [this](const TransferProgress &p) { reports.append(p); }, collector);
}

void writeFile(const QString &path, const QByteArray &bytes, qint64 mtimeNs) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    // Comes after the close, since bytes flushed later would move the modification time to the
    // present.
    setMtime(path, mtimeNs);
}

void setMtime(const QString &path, qint64 mtimeNs) {
    struct timespec times[2];
    // The time is split for the call: 1'500'000'000 becomes 1 s and 500'000'000 ns. With
    // AT_SYMLINK_NOFOLLOW a link itself gets the time and its target keeps its own.
    times[0].tv_sec = mtimeNs / nsPerSecond;
    times[0].tv_nsec = mtimeNs % nsPerSecond;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

qint64 mtimeOf(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * nsPerSecond + st.st_mtim.tv_nsec;
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool exists(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

struct stat lstatOf(const QString &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

std::optional<SourceRecord> recordOf(const QString &path) {
    // One byte above the largest record lets a value that is one too long reach decode whole; a
    // longer one fails with ERANGE and counts as no record.
    char value[SourceRecord::largest + 1];
    const ssize_t got =
        ::lgetxattr(QFile::encodeName(path).constData(), SourceRecord::attributeName, value, sizeof value);
    if (got < 0)
        return std::nullopt;
    return SourceRecord::decode(std::string_view(value, size_t(got)));
}

QString runTool(const QString &program, const QStringList &arguments) {
    QProcess process;
    process.start(program, arguments);
    // A tool that could not be started ends up here too, since waitForFinished returns false for
    // it.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished(5'000);
        return program + QStringLiteral(" did not end");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

QMap<QString, QString> snapshot(const QString &folder) {
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        // The mode holds the permission bits besides the type, so a chmod shows as a change as
        // well. The map is sorted by path, so two snapshots compare whatever order the folder was
        // read in.
        out.insert(QDir(folder).relativeFilePath(path),
                   QStringLiteral("%1 %2 %3").arg(st.st_mode).arg(qint64(st.st_size)).arg(mtimeOf(path)));
    }
    return out;
}
