#pragma once

#include "Copy/ArchiveBookkeeping.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/types.h>

// The receive programs of a station folder, as the tests that end one in the middle of a send find them:
// by the program's name and the station folder among its arguments, in /proc.
namespace ReceivePrograms {

enum class Which {
    // Receiving into the station folder.
    receiving,
    // Standing stopped (the tests' stop before it places an arrival).
    stopped,
};

inline QList<pid_t> of(const QByteArray &root, Which which) {
    QList<pid_t> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile commandLine(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!commandLine.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = commandLine.readAll().split('\0');
        if (!words.value(0).endsWith("kestrune-receive") || !words.contains(root))
            continue;
        if (which == Which::receiving) {
            if (words.value(1) == "receive")
                found << pid;
            continue;
        }
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray state = stat.readAll();
        const qsizetype close = state.lastIndexOf(')');
        if (close > 0 && state.mid(close + 2, 1) == "T")
            found << pid;
    }
    return found;
}

// How many files have arrived in the receives' folders of files in the making below the station folder.
inline int filesArriving(const QString &root) {
    int count = 0;
    QDirIterator files(root + QLatin1Char('/') + QLatin1String(ArchiveBookkeeping::receivingFolderName),
                       QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext() && count < 1000) {
        files.next();
        ++count;
    }
    return count;
}

} // namespace ReceivePrograms

// Kills outright, on a thread of its own, the receive programs of a station folder once `ready` holds
// and one of the kind asked for runs; kills once at most, and gives up after `within`.
class ReceiveKiller {
public:
    ReceiveKiller(QByteArray root, ReceivePrograms::Which which, std::function<bool()> ready,
                  std::chrono::milliseconds within)
        : thread_([this, root = std::move(root), which, ready = std::move(ready), within] {
              QElapsedTimer clock;
              clock.start();
              while (!ended_ && killed_ == 0 && clock.elapsed() < within.count()) {
                  if (ready()) {
                      for (const pid_t pid : ReceivePrograms::of(root, which)) {
                          if (::kill(pid, SIGKILL) == 0)
                              ++killed_;
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~ReceiveKiller() { end(); }
    ReceiveKiller(const ReceiveKiller &) = delete;
    ReceiveKiller &operator=(const ReceiveKiller &) = delete;

    // Stops looking; waits for the thread.
    void end() {
        ended_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int killed() const { return killed_; }

private:
    std::atomic<bool> ended_{false};
    std::atomic<int> killed_{0};
    std::thread thread_;
};
