// Administrator confirmation through pkexec: only a clean exit status 0 confirms.
#include "Platform/PolkitAdminAuthorizer.h"
#include "Platform/QtProcessRunner.h"

#include "Platform/FakeProcessRunner.h"
#include <QFile>

#include <gtest/gtest.h>

namespace {

ProcessResult finished(int exitCode) {
    ProcessResult result;
    result.started = true;
    result.exitCode = exitCode;
    return result;
}

TEST(PolkitAdminAuthorizer, onlyACleanZeroExitConfirms) {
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
        auto runner = std::make_shared<FakeProcessRunner>();
        runner->script(QStringLiteral("/usr/bin/pkexec"), c.result);
        PolkitAdminAuthorizer authorizer(runner);
        EXPECT_EQ(authorizer.confirm(QStringLiteral("Kestrune needs an administrator")), c.confirmed)
            << c.name;
        ASSERT_EQ(runner->requests().size(), 1);
        const ProcessRequest request = runner->requests().first();
        EXPECT_EQ(request.program, "/usr/bin/pkexec");
        EXPECT_EQ(request.arguments, (QStringList{"--disable-internal-agent", "/bin/true"}));
        EXPECT_GT(request.timeLimit.count(), 0);
    }
}

TEST(PolkitAdminAuthorizer, withoutARunnerItRefuses) {
    PolkitAdminAuthorizer authorizer(nullptr);
    EXPECT_FALSE(authorizer.confirm(QStringLiteral("prompt")));
}

TEST(PolkitAdminAuthorizer, aMachineWithoutPkexecRefuses) {
    if (QFile::exists(QStringLiteral("/usr/bin/pkexec")))
        GTEST_SKIP() << "pkexec is installed here; asking it would wait for a person";
    PolkitAdminAuthorizer authorizer(std::make_shared<QtProcessRunner>());
    EXPECT_FALSE(authorizer.confirm(QStringLiteral("prompt")));
}

} // namespace
