/*
 * Tests two things about the Remote Station model: how it keeps each send folder's outcome beside
 * the text shown for it, and that a pairing cancelled before it starts stores no Backup Station.
 * Each test builds its own model over in-memory defaults, so no settings pass from one test to the
 * other. The first calls the model directly and counts its change signal. The second gives it an
 * RSyncSendEngine with a fake port probe and runs the event loop until the pairing's callback
 * reports.
 */
#include "LogCapture.h"
#include "QtPrinters.h"

#include "Copy/CancelFlag.h"
#include "Platform/FakePortProbe.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "RemoteStation/RSyncSendEngine.h"
#include "RemoteStation/RemoteStationModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

namespace {

std::unique_ptr<RemoteStationModel> makeModel() {
    return std::make_unique<RemoteStationModel>(std::make_shared<UserDefaults>(
        QStringLiteral("com.orlenza.Kestrune"), std::make_shared<MemoryDefaultsStorage>()));
}

SendFolderSummary summary(qint64 sent, qint64 errors, std::optional<QString> failure = std::nullopt) {
    SendFolderSummary s;
    s.sent = sent;
    s.errors = errors;
    s.failure = std::move(failure);
    return s;
}

TEST(FolderResults, TheModelKeepsEachFolderOutcomeBesideItsText) {
    auto model = makeModel();
    QSignalSpy changed(model.get(), &RemoteStationModel::folderResultChanged);
    const QUuid good = QUuid::createUuid();
    const QUuid bad = QUuid::createUuid();
    const QUuid failed = QUuid::createUuid();
    // The three summaries cover the cases: 2 sent with 0 errors is no problem, 1 sent with 3
    // errors is one, and a failure text is one even with 0 errors. The whole batch raises a single
    // signal.
    model->recordFolderResults(
        {{good, summary(2, 0)}, {bad, summary(1, 3)}, {failed, summary(0, 0, QStringLiteral("gone"))}});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model->folderResult().value(good), summary(2, 0).text());
    EXPECT_EQ(model->folderResult().value(failed), "FAILED — gone");
    EXPECT_FALSE(model->folderHasProblem(good));
    EXPECT_TRUE(model->folderHasProblem(bad));
    EXPECT_TRUE(model->folderHasProblem(failed));
    // A folder without any recorded result counts as having no problem.
    EXPECT_FALSE(model->folderHasProblem(QUuid::createUuid()));

    // A later send of one folder leaves the others' results in place.
    model->recordFolderResults({{bad, summary(4, 0)}});
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(model->folderHasProblem(bad));
    EXPECT_TRUE(model->folderHasProblem(failed));
    model->recordFolderResults({{bad, summary(4, 0)}});
    EXPECT_EQ(changed.count(), 2) << "the same outcome again is no change";

    // Texts set on their own carry no outcome: nothing is judged from their words.
    QHash<QUuid, QString> texts = model->folderResult();
    // This differs from the recorded "FAILED — gone", so the failure outcome is dropped. The text
    // of the second folder goes back in as it was and keeps its summary.
    texts.insert(failed, QStringLiteral("sent 1, 0 failed"));
    model->setFolderResult(texts);
    EXPECT_FALSE(model->folderHasProblem(failed));
    EXPECT_EQ(model->folderSummaries().value(bad), summary(4, 0)) << "an unchanged text keeps its outcome";
}

// Keeps the event loop running so that callbacks queued to this thread can arrive, for at most 60
// seconds. The condition is evaluated once more at the end, so one that came true right at the
// limit still counts.
bool waitUntil(const std::function<bool()> &condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return condition();
}

TEST(PairingCancel, ACancelledPairingStoresNothing) {
    LogCapture logs;
    RSyncSendEngine::Configuration configuration;
    configuration.keyPath = QStringLiteral("/nonexistent/key");
    configuration.knownHostsPath = QStringLiteral("/nonexistent/known_hosts");
    configuration.publicKey = [] { return QStringLiteral("ssh-ed25519 AAAA test"); };
    configuration.helperScript = [] { return QStringLiteral("#!/bin/sh\n"); };
    configuration.portProbe = std::make_shared<FakePortProbe>();
    auto model = makeModel();
    model->setEngine(std::make_shared<RSyncSendEngine>(configuration));
    auto cancel = std::make_shared<CancelFlag>();
    cancel->cancel();
    // The outer optional says whether the callback has run, the inner one whether it brought an
    // error. A success would be a set outer value holding nullopt.
    std::optional<std::optional<QString>> outcome;
    bool asked = false;
    model->pair(
        BackupStationTarget{"ann", "127.0.0.1", 1, "Backup Mac", "/Volumes/Archive/Studio", "Studio"},
        QStringLiteral("secret"), [&](const std::optional<QString> &error) { outcome = error; },
        [&](const TrevantaKit::SFTPSession::HostKeyPrompt &) {
            asked = true;
            return true;
        },
        cancel);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, RSyncSendEngine::pairingCancelledText);
    EXPECT_FALSE(asked) << "a cancelled pairing contacts nobody";
    EXPECT_EQ(model->settings().backupStation, std::nullopt);
    for (const QString &line : logs.lines())
        EXPECT_FALSE(line.contains("secret"));
}

} // namespace
