#include "TrevantaKit/Backends/FTPSession.h"
#include "TrevantaKit/Backends/SFTPSession.h"
#include "TrevantaKit/TransferError.h"
#include "TrevantaKit/TransferSessionFactory.h"

#include <gtest/gtest.h>

using namespace TrevantaKit;

namespace {

// The defaults give a site the factory accepts. Tests change the one value they are about, such as
// a port of 0 or a remote path.
TransferSite makeSite(TransferProtocolKind kind, const QString &remotePath = QString(), qint64 port = 22) {
    return TransferSite(QUuid::createUuid(), {}, kind, QStringLiteral("NAS"), port, QStringLiteral("admin"),
                        TransferSite::AuthMethod::password, {}, remotePath);
}

// Answers the start folder and lists whatever folder it is asked for, counting the questions.
class ScriptedSession : public TransferSession {
public:
    ScriptedSession(TransferSite site, QString start) : site_(std::move(site)), start_(std::move(start)) {}
    TransferSite site() const override { return site_; }
    bool isConnected() override { return connected; }
    void connect(const std::optional<QString> &) override { connected = true; }
    void disconnect() override { connected = false; }
    QString startDirectory() override {
        ++startAsked;
        return start_;
    }
    // Keeps the path it was asked for, so a test can see which folder connectAndList chose, and
    // answers with a single entry.
    QList<RemoteFile> list(const QString &path) override {
        listed = path;
        return {RemoteFile{"x", path + "/x", RemoteFile::Kind::file, 0, std::nullopt, std::nullopt}};
    }
    // The remaining operations do nothing, since the folder tests don't reach them.
    void download(const QString &, const QString &, const ProgressCallback &, const CancelToken &) override {}
    void upload(const QString &, const QString &, const ProgressCallback &, const CancelToken &) override {}
    void createDirectory(const QString &) override {}
    void deleteItem(const QString &, bool) override {}
    void rename(const QString &, const QString &) override {}
    void setRequestsInFlight(int) override {}

    bool connected = false;
    int startAsked = 0;
    QString listed;

private:
    TransferSite site_;
    QString start_;
};

TEST(InitialDirectoryTest, FollowsTheSitesRemotePath) {
    // A remote path of nothing but blanks counts as not set, so the session's start folder is
    // used.
    ScriptedSession blank(makeSite(TransferProtocolKind::sftp, QStringLiteral(" \t")),
                          QStringLiteral("/home/user"));
    EXPECT_EQ(blank.initialDirectory(), QStringLiteral("/home/user"));

    // Blanks around the path are trimmed, doubled slashes become one and the last slash goes:
    // "//srv//photos/" gives "/srv/photos".
    ScriptedSession absolute(makeSite(TransferProtocolKind::sftp, QStringLiteral(" //srv//photos/ ")),
                             QStringLiteral("/home/user"));
    EXPECT_EQ(absolute.initialDirectory(), QStringLiteral("/srv/photos"));
    // An absolute path needs no start folder, so the session must not be asked for it.
    EXPECT_EQ(absolute.startAsked, 0);

    ScriptedSession relative(makeSite(TransferProtocolKind::sftp, QStringLiteral("photos/2024")),
                             QStringLiteral("/home/user"));
    EXPECT_EQ(relative.initialDirectory(), QStringLiteral("/home/user/photos/2024"));
    // The start folder already ends in a slash here; joining must not give "//photos/2024".
    ScriptedSession atRoot(makeSite(TransferProtocolKind::sftp, QStringLiteral("photos/2024")),
                           QStringLiteral("/"));
    EXPECT_EQ(atRoot.initialDirectory(), QStringLiteral("/photos/2024"));
    // A relative path is joined, not normalised.
    ScriptedSession dotted(makeSite(TransferProtocolKind::sftp, QStringLiteral("./a/")),
                           QStringLiteral("/h"));
    EXPECT_EQ(dotted.initialDirectory(), QStringLiteral("/h/./a/"));
}

TEST(InitialDirectoryTest, ConnectAndListListsTheInitialFolder) {
    ScriptedSession session(makeSite(TransferProtocolKind::sftp, QStringLiteral("in")),
                            QStringLiteral("/home/u"));
    const QList<RemoteFile> entries = session.connectAndList(QStringLiteral("pw"));
    EXPECT_TRUE(session.connected);
    EXPECT_EQ(session.listed, QStringLiteral("/home/u/in"));
    ASSERT_EQ(entries.size(), 1);
}

TEST(TransferSessionFactoryTest, PicksTheImplementationByProtocol) {
    // Returns the text of the error the factory threw, or an empty string when it threw none.
    auto error = [&](const TransferSite &site) -> QString {
        try {
            TransferSessionFactory::make(site);
        } catch (const TransferError &e) {
            return e.errorDescription();
        }
        return QString();
    };
    // Host and username are filled in; the port of 0 is what makes the site count as not
    // configured.
    EXPECT_EQ(error(makeSite(TransferProtocolKind::sftp, {}, 0)),
              QStringLiteral("This site isn't configured yet: host and username are required."));
    // The session lives until the end of this statement, so the pointer may be compared here but
    // not kept.
    EXPECT_NE(
        dynamic_cast<SFTPSession *>(TransferSessionFactory::make(makeSite(TransferProtocolKind::sftp)).get()),
        nullptr);
    auto ftp = TransferSessionFactory::make(makeSite(TransferProtocolKind::ftp, {}, 21));
    ASSERT_NE(dynamic_cast<FTPSession *>(ftp.get()), nullptr);
    // Asking for the state, disconnecting and setting the request count must work without an
    // error, even on an FTP session that was never connected.
    EXPECT_FALSE(ftp->isConnected());
    ftp->disconnect();
    ftp->setRequestsInFlight(8);
}

TEST(FTPSessionTest, DeclinesEveryWorkingOperation) {
    FTPSession session(makeSite(TransferProtocolKind::ftp, {}, 21));
    // Each call sits in its own function and gets its own try block, so one that throws doesn't
    // keep the rest from being checked.
    std::vector<std::function<void()>> calls = {
        [&] { session.connect(QStringLiteral("pw")); },
        [&] { session.startDirectory(); },
        [&] { session.list(QStringLiteral("/")); },
        [&] { session.download(QStringLiteral("/a"), QStringLiteral("/tmp/a")); },
        [&] { session.upload(QStringLiteral("/tmp/a"), QStringLiteral("/a")); },
        [&] { session.createDirectory(QStringLiteral("/a")); },
        [&] { session.deleteItem(QStringLiteral("/a"), false); },
        [&] { session.rename(QStringLiteral("/a"), QStringLiteral("/b")); },
    };
    for (const auto &call : calls) {
        try {
            call();
            // Reached when the call returned normally. It records a failure and lets the loop go
            // on to the next operation.
            ADD_FAILURE() << "no error";
        } catch (const TransferError &e) {
            EXPECT_EQ(e.errorCase(), TransferError::Case::protocolNotImplemented);
            EXPECT_EQ(e.errorDescription(),
                      QStringLiteral("FTP isn't supported yet \u2014 this build speaks SFTP only."));
        }
    }
}

} // namespace
