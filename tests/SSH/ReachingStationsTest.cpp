#include "StationFixture.h"

#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "SSH/SSHStationSheetModel.h"
#include "TrevantaKit/ServerDiscovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Runs queued work until the condition holds (at most 30 seconds).
template <class F> bool waitUntil(F &&condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Real children; every ssh gets the known-hosts format the case asks for, as a user's or the
// system's ssh_config would give it (Debian's says "HashKnownHosts yes").
class HashingRunner : public RecordingRunner {
public:
    explicit HashingRunner(bool hash) : hash_(hash) {}
    ProcessResult run(const ProcessRequest &request) override {
        if (request.program != QLatin1String("/usr/bin/ssh"))
            return RecordingRunner::run(request);
        ProcessRequest changed = request;
        changed.arguments.prepend(hash_ ? QStringLiteral("HashKnownHosts=yes")
                                        : QStringLiteral("HashKnownHosts=no"));
        changed.arguments.prepend(QStringLiteral("-o"));
        return RecordingRunner::run(changed);
    }

private:
    bool hash_;
};

} // namespace

// ---- no password before the fingerprint ---------------------------------------------------------

struct PasswordCase {
    const char *label;
    bool hashed;
    // The discovered host name, with capitals.
    const char *hostName;
};

class NoPasswordBeforeFingerprint : public StationFixture,
                                    public ::testing::WithParamInterface<PasswordCase> {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (IsSkipped())
            return;
        hashing = std::make_shared<HashingRunner>(GetParam().hashed);
        SSHProcess::setRunner(hashing);
        defaults =
            std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
        discovery = std::make_unique<TrevantaKit::ServerDiscovery>(browser, probe, resolver);
    }

    std::shared_ptr<HashingRunner> hashing;
    FakeServiceBrowser browser;
    std::shared_ptr<FakePortProbe> probe = std::make_shared<FakePortProbe>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    std::unique_ptr<TrevantaKit::ServerDiscovery> discovery;
    std::shared_ptr<UserDefaults> defaults;
};

TEST_P(NoPasswordBeforeFingerprint, TheQuestionComesBeforeAnyPasswordAndNothingIsRecordedUnconfirmed) {
    // A new station: nothing known of it, and a master key it doesn't accept.
    QFile::remove(SSHKey::knownHostsURL());
    QFile::remove(SSHKey::masterKeyURL());
    QFile::remove(SSHKey::masterPublicKeyURL());
    const QString hostName = QString::fromLatin1(GetParam().hostName);
    resolver->script("Studio B", ResolvedService{hostName, QString(), server.port()});
    SSHStationSheetModel sheet(
        "Studio", FolderSlot(), [](const FolderSlot &) {}, *discovery, defaults);
    sheet.shown();
    browser.publish("_ssh._tcp", {{"Studio B", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil([&] {
        return !discovery->servers().isEmpty() && discovery->servers().first().hostname.has_value();
    }));
    sheet.activate("Studio B");
    sheet.setUser(server.userName());
    sheet.setPassword("not-the-password");
    sheet.connect();
    ASSERT_TRUE(waitUntil([&] { return sheet.pendingHostKey().has_value() || !sheet.isBusy(); }));
    ASSERT_TRUE(sheet.pendingHostKey().has_value()) << "no fingerprint was shown before the password login: "
                                                    << sheet.message().value_or("").toStdString();
    EXPECT_TRUE(sheet.pendingHostKey()->fingerprint.startsWith("SHA256:"));
    EXPECT_FALSE(SSHKey::isKnownHost(hostName, server.port())) << "nothing recorded before the answer";
    sheet.answerHostKey(false);
    ASSERT_TRUE(waitUntil([&] { return !sheet.isBusy(); }));
    EXPECT_TRUE(sheet.message().value_or("").contains("wasn't confirmed, so no password was sent"))
        << sheet.message().value_or("").toStdString();
    EXPECT_FALSE(SSHKey::isKnownHost(hostName, server.port()));
    sheet.closed();
}

INSTANTIATE_TEST_SUITE_P(KnownHostsFormats, NoPasswordBeforeFingerprint,
                         ::testing::Values(PasswordCase{"hashed", true, "LocalHost"},
                                           PasswordCase{"plain", false, "LocalHost"}),
                         [](const auto &info) { return std::string(info.param.label); });
