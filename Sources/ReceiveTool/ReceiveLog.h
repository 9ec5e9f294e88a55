#pragma once

#include <string>

// The receive helper's activity log, ~/Library/Logs/Quor/receive-push.log, as the Backup Station reads
// it: "<time> <station> <verb>[ <word>]" a line, the time in UTC to the second. Past a size the log
// starts anew, the earlier one kept as receive-push-1.log. A log that can't be written is no reason to
// refuse a station: the line is left out.
class ReceiveLog {
public:
    static constexpr long long kLargest = 5000000;

    explicit ReceiveLog(std::string station) : station_(std::move(station)) {}

    // The folder of the log and of the running receives' notes (made when missing), or "" without HOME.
    static std::string folder();
    // "<time> <station> <words>".
    void line(const std::string &words) const { lineFor(station_, words); }
    static void lineFor(const std::string &station, const std::string &words);

private:
    std::string station_;
};
