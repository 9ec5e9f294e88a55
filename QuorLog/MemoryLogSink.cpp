#include "QuorLog/MemoryLogSink.h"

#include <QFile>
#include <QMetaObject>
#include <QStringDecoder>

namespace {

// Reads along a line without passing over anything by itself.
class LineScanner {
public:
    explicit LineScanner(const QString &line) : line_(line) {}

    // The text up to the next `stop` (or the end); nothing when that text would be empty.
    std::optional<QString> scanUpTo(QStringView stop) {
        qsizetype end = line_.indexOf(stop, position_);
        if (end < 0)
            end = line_.size();
        if (end == position_)
            return std::nullopt;
        QString taken = line_.mid(position_, end - position_);
        position_ = end;
        return taken;
    }

    void skip(QStringView text) {
        if (QStringView(line_).mid(position_).startsWith(text))
            position_ += text.size();
    }

    QString rest() const { return line_.mid(position_); }

private:
    const QString &line_;
    qsizetype position_ = 0;
};

LogEntry fallbackEntry(const QString &line) {
    LogEntry entry;
    entry.timestamp = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    entry.level = LogLevel::info;
    entry.message = line;
    return entry;
}

// Splits at every line feed except one that follows a carriage return: a CR LF pair stays
// inside its piece. Empty pieces are kept.
QStringList splitLines(const QString &text) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && !(i > 0 && text.at(i - 1) == QLatin1Char('\r'))) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}

} // namespace

MemoryLogSink::MemoryLogSink(qint64 capacity, QObject *parent) : QObject(parent), capacity_(capacity) {}

void MemoryLogSink::write(const LogEntry &entry) {
    // The posted call keeps the sink alive when it is shared; otherwise the QObject context
    // drops the call if the sink is gone first.
    std::shared_ptr<MemoryLogSink> self = weak_from_this().lock();
    QMetaObject::invokeMethod(
        this,
        [this, self, entry] {
            (void)self;
            append(entry);
        },
        Qt::QueuedConnection);
}

void MemoryLogSink::setCapacity(qint64 capacity) {
    if (capacity == capacity_)
        return;
    capacity_ = capacity;
    emit capacityChanged();
}

void MemoryLogSink::append(const LogEntry &entry) {
    entries_.append(entry);
    emit entriesChanged();
    trim();
}

void MemoryLogSink::trim() {
    if (capacity_ >= entries_.size())
        return;
    entries_.remove(0, entries_.size() - qMax<qint64>(capacity_, 0));
    emit entriesChanged();
}

void MemoryLogSink::clear() {
    entries_.clear();
    emit entriesChanged();
}

void MemoryLogSink::load(const QString &path, qint64 maxLines) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return;

    const QStringList pieces = splitLines(text);
    const qsizetype take = qBound<qint64>(0, maxLines, pieces.size());
    QList<LogEntry> loaded;
    for (qsizetype i = pieces.size() - take; i < pieces.size(); ++i) {
        if (std::optional<LogEntry> entry = parse(pieces.at(i)))
            loaded.append(*entry);
    }
    entries_ = loaded + entries_;
    emit entriesChanged();
    trim();
}

std::optional<LogEntry> MemoryLogSink::parse(const QString &line) {
    if (line.isEmpty())
        return std::nullopt;
    LineScanner scanner(line);
    const std::optional<QString> dateText = scanner.scanUpTo(u" [");
    if (!dateText)
        return fallbackEntry(line);
    // Local time, as the lines are written; fromString with a format reads C-locale digits.
    const QDateTime timestamp = QDateTime::fromString(*dateText, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!timestamp.isValid())
        return fallbackEntry(line);

    scanner.skip(u" [");
    const QString levelText = scanner.scanUpTo(u"]").value_or(QStringLiteral("I"));
    scanner.skip(u"] [");
    const QString category = scanner.scanUpTo(u"]").value_or(QString());
    scanner.skip(u"] ");

    LogEntry entry;
    entry.timestamp = timestamp;
    if (levelText == QLatin1String("E"))
        entry.level = LogLevel::error;
    else if (levelText == QLatin1String("D"))
        entry.level = LogLevel::debug;
    else
        entry.level = LogLevel::info;
    entry.category = category;
    entry.message = scanner.rest();
    return entry;
}

QString MemoryLogSink::text(const QList<LogEntry> &entries) {
    QStringList lines;
    lines.reserve(entries.size());
    for (const LogEntry &entry : entries)
        lines.append(entry.formattedLine());
    return lines.join(QLatin1Char('\n'));
}
