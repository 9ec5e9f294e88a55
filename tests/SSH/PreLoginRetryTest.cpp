/*
 * Checks which failed SSH attempts are tried again, and for how long. The first two tests hand
 * fixed failures to the classifiers: an exit status with error text for the ssh and rsync
 * programs, an exception for the SSH library. The retry loops are driven by lambdas that play the
 * attempt and count their own calls, so no server is involved and the number of tries can be
 * checked exactly. The scripted results and the policy with short pauses are shared by the last
 * two tests.
 */
#include "SSH/PreLoginRetry.h"
#include "Copy/CancelFlag.h"
#include "SSH/SSHError.h"
#include "TrevantaKit/TransferError.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using SSHStation::RunResult;

// Status and text must both fit. The same closed-connection line reads as a drop with 255 or 12
// but not with 0 or 23, and 12 without such a line is no drop either. The line has to begin with
// ssh's words and end right after them; "\n" and "\r\n" both count as its end, while a form feed
// starts no new line.
TEST(PreLoginRetryTest, OnlyAConnectionEndedBeforeLoginReadsAsDropped) {
    struct Case {
        const char *label;
        int status;
        const char *error;
        bool dropped;
    };
    // Texts as OpenSSH's ssh and rsync 3 write them.
    const Case cases[] = {
        {"reset during identification", 255,
         "kex_exchange_identification: read: Connection reset by peer\r\nConnection reset by 127.0.0.1 port "
         "22\r\n",
         true},
        {"closed during identification", 255,
         "kex_exchange_identification: Connection closed by remote host\r\nConnection closed by 127.0.0.1 "
         "port "
         "22\r\n",
         true},
        {"older ssh", 255, "ssh_exchange_identification: read: Connection reset by peer\n", true},
        {"no identification in time", 255, "Connection timed out during banner exchange\n", true},
        {"rsync's ssh dropped", 12,
         "kex_exchange_identification: Connection closed by remote host\nConnection closed by 127.0.0.1 port "
         "22\n"
         "rsync: connection unexpectedly closed (0 bytes received so far) [Receiver]\n"
         "rsync error: error in rsync protocol data stream (code 12) at io.c(285) [Receiver=3.2.7]\n",
         true},
        {"key refused", 255, "anna@127.0.0.1: Permission denied (publickey).\n", false},
        {"host key changed", 255,
         "@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\nHost key verification failed.\n", false},
        {"refused outright", 255, "ssh: connect to host 127.0.0.1 port 22: Connection refused\n", false},
        {"reset after login", 255, "Connection reset by 127.0.0.1 port 22\n", false},
        {"rsync lost it mid-way", 12,
         "rsync: connection unexpectedly closed (12345 bytes received so far) [sender]\n", false},
        // Login words win wherever they stand, even beside ssh's own drop line.
        {"dropped line and a refused key", 255,
         "kex_exchange_identification: Connection closed by remote host\r\n"
         "anna@127.0.0.1: Permission denied (publickey,password).\r\n",
         false},
        {"dropped line and a host key that failed", 12,
         "kex_exchange_identification: read: Connection reset by peer\nHost key verification failed.\n"
         "rsync: connection unexpectedly closed (0 bytes received so far) [sender]\n",
         false},
        // Only ssh's own line counts: the words inside rsync's complaint or a server's text do not.
        {"a folder named like ssh's words", 12,
         "rsync: [Receiver] change_dir#3 \"/srv/kex_exchange_identification: Connection closed by remote "
         "host\" failed: No such file or directory (2)\n"
         "rsync error: error in rsync protocol data stream (code 12) at io.c(232) [Receiver=3.2.7]\n",
         false},
        {"a server that answered with no identification", 255,
         "kex_exchange_identification: banner line contains invalid characters\r\n", false},
        {"the words later in a line", 255,
         "ssh: note kex_exchange_identification: read: Connection reset by peer\n", false},
        {"the words with more after them", 12,
         "kex_exchange_identification: Connection closed by remote host; see /tmp/x\n", false},
        {"after another kind of line break", 255,
         "x\fkex_exchange_identification: Connection closed by remote host\n", false},
        {"marker but a successful command", 0, "kex_exchange_identification: read: Connection reset by peer",
         false},
        {"marker but rsync's own failure", 23,
         "kex_exchange_identification: Connection closed by remote host", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(PreLoginRetry::isDroppedBeforeLogin(c.status, QString::fromUtf8(c.error)), c.dropped)
            << c.label;
}

// The SSH library's failures: only its connect step's words for a closed or reset socket.
TEST(PreLoginRetryTest, OnlyALibraryConnectionEndedBeforeLoginReadsAsDropped) {
    using TrevantaKit::TransferError;
    const struct {
        const char *label;
        // Holds the type as well as the text, because both decide: "Socket error: disconnected" is
        // a drop as a failed connection, but not as a failed login or a plain runtime_error. The
        // empty pointer is a row of its own since rethrowing a null exception_ptr is undefined, so
        // it has to be answered without looking inside.
        std::exception_ptr failure;
        bool dropped;
    } cases[] = {
        {"reset",
         std::make_exception_ptr(TransferError::connectionFailed(
             "h", 22, QStringLiteral("Socket error: Connection reset by peer"))),
         true},
        {"closed",
         std::make_exception_ptr(
             TransferError::connectionFailed("h", 22, QStringLiteral("Socket error: disconnected"))),
         true},
        {"the modes connection reset",
         std::make_exception_ptr(SSHError(QStringLiteral("Socket error: Connection reset by peer"))), true},
        {"refused",
         std::make_exception_ptr(
             TransferError::connectionFailed("h", 22, QStringLiteral("Socket error: Connection refused"))),
         false},
        {"host key differs",
         std::make_exception_ptr(
             TransferError::connectionFailed("h", 22, QStringLiteral("host key verification failed"))),
         false},
        {"the same words from the login",
         std::make_exception_ptr(
             TransferError::authenticationFailed(QStringLiteral("Socket error: disconnected"))),
         false},
        {"another kind of error", std::make_exception_ptr(std::runtime_error("Socket error: disconnected")),
         false},
        {"no failure", std::exception_ptr(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PreLoginRetry::isLibraryDropBeforeLogin(c.failure), c.dropped) << c.label;

    // A connection dropped twice gets in at the third try; a refused one is not tried again.
    int tries = 0;
    EXPECT_NO_THROW(PreLoginRetry::runConnection(
        [&] {
            // Throws on calls 1 and 2 and returns on call 3, which is also the last try the policy
            // grants: one try fewer and the exception would come out.
            if (++tries < 3)
                throw SSHError(QStringLiteral("Socket error: disconnected"));
        },
        nullptr, {}, {3, 0.01, 0.02}));
    EXPECT_EQ(tries, 3);
    // The counter is shared with the run above and would otherwise start at 3.
    tries = 0;
    EXPECT_THROW(PreLoginRetry::runConnection(
                     [&] {
                         // Counted before the throw, so that the failing try itself is included.
                         ++tries;
                         throw SSHError(QStringLiteral("the station refused the login"));
                     },
                     nullptr, {}, {3, 0.01, 0.02}),
                 SSHError);
    EXPECT_EQ(tries, 1);
}

// Status 255 together with ssh's own line is what makes this a drop; kRefusedKey has the same
// status and differs only in its text.
const RunResult kDropped{255, QString(),
                         QStringLiteral("kex_exchange_identification: Connection closed by remote "
                                        "host\n")};
const RunResult kRefusedKey{255, QString(), QStringLiteral("Permission denied (publickey).\n")};
const RunResult kWorked{0, QStringLiteral("kestrune-receive-ok\n"), QString()};

// Pauses of 10 to 20 milliseconds keep runs with several drops short; only the number of tries
// varies between callers.
PreLoginRetry::Policy quickPolicy(int attempts) {
    PreLoginRetry::Policy policy;
    policy.attempts = attempts;
    policy.firstPauseSeconds = 0.01;
    policy.longestPauseSeconds = 0.02;
    return policy;
}

TEST(PreLoginRetryTest, TriesAgainOnlyWhileDroppedAndWithinItsBounds) {
    struct Case {
        const char *label;
        // What the tries return, in order. Rows that must stop early have kWorked after the
        // stopping point, so one try too many changes the status to 0 as well as the count.
        QList<RunResult> outcomes;
        int attempts;
        int expectedTries;
        int expectedStatus;
        // Calls of the notice callback: one per run that has to try again, not one per drop. Two
        // drops followed by a success still give 1.
        int expectedNotes;
    };
    const Case cases[] = {
        {"works at once", {kWorked}, 5, 1, 0, 0},
        {"dropped twice, then in", {kDropped, kDropped, kWorked}, 5, 3, 0, 1},
        {"a refused key is never tried again", {kRefusedKey, kWorked}, 5, 1, 255, 0},
        {"dropped, then refused", {kDropped, kRefusedKey, kWorked}, 5, 2, 255, 1},
        {"always dropped: the tries run out",
         {kDropped, kDropped, kDropped, kDropped, kWorked},
         3,
         3,
         255,
         1},
    };
    for (const Case &c : cases) {
        int tries = 0;
        int notes = 0;
        const RunResult result = PreLoginRetry::run(
            [&](std::optional<double>) {
                // The index is the count before this call, held at the last entry. Surplus tries
                // repeat that outcome instead of reading past the list, and so show up as a wrong
                // count.
                return c.outcomes.at(std::min<qsizetype>(tries++, c.outcomes.size() - 1));
            },
            std::nullopt, nullptr, [&] { ++notes; }, quickPolicy(c.attempts));
        EXPECT_EQ(tries, c.expectedTries) << c.label;
        EXPECT_EQ(result.status, c.expectedStatus) << c.label;
        EXPECT_EQ(notes, c.expectedNotes) << c.label;
    }
}

// Three runs: a limit too short for a second try, a limit shared out over three tries, and a stop
// from another thread during a pause.
TEST(PreLoginRetryTest, TheTimeLimitAndAStopEndTheTries) {
    // Too little of the limit left for a pause and another try: the drop is the outcome.
    int tries = 0;
    std::optional<double> firstLeft;
    RunResult result = PreLoginRetry::run(
        [&](std::optional<double> left) {
            // Only the first try's share is kept, so a surplus try can't overwrite it.
            if (tries++ == 0)
                firstLeft = left;
            return kDropped;
        },
        1.0, nullptr, {}, quickPolicy(8));
    // Eight tries are allowed and the pause is only 0.01 seconds, so it is the remainder of just
    // under a second that counts as too little for another try.
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(result.status, 255);
    ASSERT_TRUE(firstLeft);
    EXPECT_GT(*firstLeft, 0.5);
    EXPECT_LE(*firstLeft, 1.0);

    // Each later try gets only what is left of the limit.
    QList<double> lefts;
    PreLoginRetry::run(
        [&](std::optional<double> left) {
            // A missing limit is recorded as -1, which the check for more than 25 seconds on the
            // third try then catches.
            lefts << left.value_or(-1);
            // The list has already grown by this call's entry: sizes 1 and 2 drop, size 3 works.
            return lefts.size() < 3 ? kDropped : kWorked;
        },
        30.0, nullptr, {}, quickPolicy(8));
    ASSERT_EQ(lefts.size(), 3);
    EXPECT_GT(lefts.at(0), lefts.at(2));
    // Two short pauses use up a few hundredths of the 30 seconds; the rest of the margin is for a
    // slow machine.
    EXPECT_GT(lefts.at(2), 25.0);

    // A stop during a long pause ends it at once.
    CancelFlag stop;
    PreLoginRetry::Policy slow;
    slow.firstPauseSeconds = 60;
    slow.longestPauseSeconds = 60;
    // The run blocks this thread during its pause, so the stop has to come from another one. It
    // refers to the local flag and must be joined before the flag goes away.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.cancel();
    });
    QElapsedTimer timer;
    timer.start();
    tries = 0;
    result = PreLoginRetry::run(
        [&](std::optional<double>) {
            ++tries;
            return kDropped;
        },
        std::nullopt, &stop, {}, slow);
    stopper.join();
    EXPECT_EQ(tries, 1);
    // A stopped run still returns the last drop as its result, without another try.
    EXPECT_EQ(result.status, 255);
    // Half of the 60-second pause: a pause waited out in full fails here, while a slow machine has
    // ample time after the stop at 200 milliseconds.
    EXPECT_LT(timer.elapsed(), 30000) << "the pause did not run its course";
}

} // namespace
