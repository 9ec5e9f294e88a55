// Administrator confirmation through pkexec: only a clean exit status 0 confirms.
#include "Platform/PolkitAdminAuthorizer.h"
#include "Platform/QtProcessRunner.h"

#include "Platform/FakeProcessRunner.h"
#include "QtPrinters.h"
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A process that started and ended by itself. The timed-out and crashed flags keep their defaults,
// and the tests set them where needed.
ProcessResult finished(int exitCode) {
    ProcessResult result;
    result.started = true;
    result.exitCode = exitCode;
    return result;
}

// Exit status 0 is required but not enough. The timed-out and crashed cases also carry 0 and must
// still be refused, so the other flags have to be checked as well.
TEST(PolkitAdminAuthorizer, onlyACleanZeroExitConfirms) {
    // Left as constructed, which stands for a program that could not be started.
    ProcessResult notStarted;
    ProcessResult timedOut = finished(0);
    timedOut.timedOut = true;
    ProcessResult crashed = finished(0);
    crashed.crashed = true;
    struct Case {
        const char *name;
        ProcessResult result;
        bool confirmed;
    };
    const Case cases[] = {
        {"confirmed", finished(0), true},      {"dismissed", finished(126), false},
        {"no agent", finished(127), false},    {"other status", finished(1), false},
        {"pkexec missing", notStarted, false}, {"time limit", timedOut, false},
        {"crashed", crashed, false},
    };
    for (const Case &c : cases) {
        // A new runner for each case, so the count of one request below belongs to this call
        // alone.
        auto runner = std::make_shared<FakeProcessRunner>();
        runner->script(QStringLiteral("/usr/bin/pkexec"), c.result);
        PolkitAdminAuthorizer authorizer(runner);
        EXPECT_EQ(authorizer.confirm(QStringLiteral("Kestrune needs an administrator")), c.confirmed)
            << c.name;
        ASSERT_EQ(runner->requests().size(), 1);
        const ProcessRequest request = runner->requests().first();
        EXPECT_EQ(request.program, "/usr/bin/pkexec");
        // /bin/true does nothing and succeeds, so status 0 shows only that pkexec agreed to run
        // it. The option keeps pkexec from falling back to its own text prompt when no agent is
        // registered.
        EXPECT_EQ(request.arguments, (QStringList{"--disable-internal-agent", "/bin/true"}));
        // Some limit must be set, or a dialog that nobody answers would hold the caller for good.
        EXPECT_GT(request.timeLimit.count(), 0);
    }
}

// Only a check that could not run says why; the person's own refusal (a dismissed dialog, a
// wrong password) gives no reason to show.
TEST(PolkitAdminAuthorizer, aCheckThatCouldNotRunSaysWhyAndARefusalDoesNot) {
    // Adds error output to a finished result, since the status alone cannot tell these cases
    // apart.
    const auto said = [](int exitCode, const char *error) {
        ProcessResult result = finished(exitCode);
        result.standardError = error;
        return result;
    };
    ProcessResult notStarted;
    notStarted.errorText = QStringLiteral("No such file or directory");
    struct Case {
        const char *name;
        ProcessResult result;
        std::optional<QString> couldNotAsk;
    };
    // Status 127 covers two situations. With "Not authorized" in the error output it is the
    // person's refusal and gives no reason; with a missing agent, or with no output at all, it
    // means that nobody could be asked.
    const Case cases[] = {
        {"no agent", said(127, "Error executing command as another user: No authentication agent found.\n"),
         PolkitAdminAuthorizer::noAgentReason},
        {"no agent, nothing said", finished(127), PolkitAdminAuthorizer::noAgentReason},
        {"wrong password",
         said(
             127,
             "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n"),
         std::nullopt},
        {"dismissed", said(126, "Error executing command as another user: Request dismissed\n"),
         std::nullopt},
        {"pkexec missing", notStarted, PolkitAdminAuthorizer::noPkexecReason},
        {"confirmed", finished(0), std::nullopt},
    };
    for (const Case &c : cases) {
        auto runner = std::make_shared<FakeProcessRunner>();
        runner->script(QStringLiteral("/usr/bin/pkexec"), c.result);
        PolkitAdminAuthorizer authorizer(runner);
        const AdminAuthorizer::Answer answer = authorizer.ask(QStringLiteral("prompt"));
        EXPECT_EQ(answer.couldNotAsk, c.couldNotAsk) << c.name;
        // This shorter rule is enough because none of the cases here times out or crashes.
        EXPECT_EQ(answer.confirmed, c.result.started && c.result.exitCode == 0) << c.name;
    }
}

// A missing runner gives a refusal instead of a null access.
TEST(PolkitAdminAuthorizer, withoutARunnerItRefuses) {
    PolkitAdminAuthorizer authorizer(nullptr);
    EXPECT_FALSE(authorizer.confirm(QStringLiteral("prompt")));
}

TEST(PolkitAdminAuthorizer, aMachineWithoutPkexecRefuses) {
    if (QFile::exists(QStringLiteral("/usr/bin/pkexec")))
        GTEST_SKIP() << "pkexec is installed here; asking it would wait for a person";
    // Uses the real process runner, so a program that truly cannot be started goes through the
    // same path as the scripted one.
    PolkitAdminAuthorizer authorizer(std::make_shared<QtProcessRunner>());
    EXPECT_FALSE(authorizer.confirm(QStringLiteral("prompt")));
}

} // namespace
