#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <csignal>
#include <sys/types.h>

// Lets the station's rsync of a send (a child of this process) send in slices of a few milliseconds,
// stopped in between, and ends something (`end`, given the stopped rsyncs) in a pause once `ready`
// holds: on a busy machine, a look at how far the send is comes long after the look was asked for, and
// the whole transfer could be over by then. Once `end` has ended something, or after `within`, the rsync
// goes on by itself.
class SlicedSend {
public:
    SlicedSend(std::function<bool()> ready, std::function<int(const QList<pid_t> &rsyncs)> end,
               std::chrono::milliseconds within)
        : thread_([this, ready = std::move(ready), end = std::move(end), within] {
              QElapsedTimer clock;
              clock.start();
              while (!over_ && ended_ == 0 && clock.elapsed() < within.count()) {
                  const QList<pid_t> senders = stationRsyncs();
                  for (const pid_t pid : senders)
                      ::kill(pid, SIGSTOP);
                  if (!senders.isEmpty() && ready())
                      ended_ = end(senders);
                  for (const pid_t pid : senders)
                      ::kill(pid, SIGCONT);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~SlicedSend() { stop(); }
    SlicedSend(const SlicedSend &) = delete;
    SlicedSend &operator=(const SlicedSend &) = delete;

    void stop() {
        over_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // How many processes `end` ended.
    int ended() const { return ended_; }

    // The children of `parent` ("self" for this process) whose command line passes `matches`.
    static QList<pid_t> childrenOf(const QString &parent,
                                   const std::function<bool(const QList<QByteArray> &)> &matches) {
        QList<pid_t> found;
        const QString tasks = QStringLiteral("/proc/") + parent + QStringLiteral("/task");
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &entry : children.read(65536).split(' ')) {
                bool number = false;
                const pid_t pid = pid_t(entry.trimmed().toInt(&number));
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
                if (number && !found.contains(pid) && commandLine.open(QIODevice::ReadOnly) &&
                    matches(commandLine.read(65536).split('\0')))
                    found << pid;
            }
        }
        return found;
    }
    // The station's rsyncs of a send.
    static QList<pid_t> stationRsyncs() {
        return childrenOf(QStringLiteral("self"), [](const QList<QByteArray> &words) {
            return words.value(0).endsWith("rsync") &&
                   std::any_of(words.cbegin(), words.cend(),
                               [](const QByteArray &w) { return w == "--ignore-times"; });
        });
    }
    // Kills outright each of these processes; how many it killed.
    static int killEach(const QList<pid_t> &pids) {
        int killed = 0;
        for (const pid_t pid : pids)
            killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
        return killed;
    }

private:
    std::atomic<bool> over_{false};
    std::atomic<int> ended_{0};
    std::thread thread_;
};
