// Mounting through GVfs and what its failures mean, the new place of a folder after a remount,
// share addresses without passwords, and the folder identity on GVfs shares.
#include "Monitor/ShareAddressEntry.h"
#include "Monitor/ShareMounter.h"
#include "Platform/FakeProcessRunner.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/FakeShareMountService.h"
#include "Platform/GioShareMountService.h"
#include "Platform/GvfsShareFolder.h"
#include "Platform/MountLoginPrompt.h"
#include "Platform/MountTable.h"
#include "Platform/ShareAddress.h"
#include "Settings/ServerNames.h"

#include "TempHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <future>

#include <gtest/gtest.h>

namespace {
const QString kGio = QStringLiteral("/usr/bin/gio");
const QString kLoginNeeded =
    QStringLiteral("login needed — choose the station again with Change… ▾ Computer on Network…");
} // namespace

TEST(GioMountErrors, MapByMeaningToThePersonsTexts) {
    struct Case {
        const char *message;
        std::optional<MountError::Kind> kind; // none: already mounted, a success
        QString text;
    };
    using K = MountError::Kind;
    const QList<Case> cases = {
        {"Failed to mount Windows share: Permission denied", K::permission,
         QStringLiteral("login failed — is the password saved in the keyring?")},
        {"Failed to mount Windows share: Operation not permitted", K::permission,
         QStringLiteral("login failed — is the password saved in the keyring?")},
        {"Failed to mount Windows share: No such file or directory", K::notFound,
         QStringLiteral("share not found on the station")},
        {"Failed to mount Windows share: Connection refused", K::unreachable,
         QStringLiteral("station not reachable")},
        {"Failed to mount Windows share: Connection timed out", K::unreachable,
         QStringLiteral("station not reachable")},
        {"Failed to mount Windows share: No route to host", K::unreachable,
         QStringLiteral("station not reachable")},
        {"Failed to mount Windows share: Network is unreachable", K::unreachable,
         QStringLiteral("station not reachable")},
        {"Failed to mount Windows share: Host is down", K::unreachable,
         QStringLiteral("station not reachable")},
        {"Password dialog cancelled", K::cancelled, kLoginNeeded},
        {"Operation was cancelled", K::cancelled, kLoginNeeded},
        {"Location is already mounted", std::nullopt, QString()},
        {"Failed to mount Windows share: Invalid argument", K::other,
         QStringLiteral("Failed to mount Windows share: Invalid argument")},
    };
    for (const Case &c : cases) {
        const QString message = QString::fromUtf8(c.message);
        const auto error = GioShareMountService::errorFromMessage(message);
        ASSERT_EQ(error.has_value(), c.kind.has_value()) << c.message;
        if (!error)
            continue;
        EXPECT_EQ(error->kind, *c.kind) << c.message;
        EXPECT_EQ(ShareMounter::failureText(*error), c.text) << c.message;
    }
    EXPECT_EQ(ShareMounter::failureText(MountError{MountError::Kind::other, QString()}),
              QStringLiteral("mount error"));

    // A server that cannot be reached is named with the port tried.
    const MountError unreachable{MountError::Kind::unreachable, QStringLiteral("Connection refused")};
    EXPECT_EQ(ShareMounter::failureText(unreachable, QStringLiteral("smb://nas.local/photos")),
              QStringLiteral("station not reachable (nas.local, port 445)"));
    EXPECT_EQ(ShareMounter::failureText(unreachable, QStringLiteral("smb://anna@[::1]:4450/photos")),
              QStringLiteral("station not reachable (::1, port 4450)"));
    EXPECT_EQ(
        ShareMounter::failureText(unreachable, QStringLiteral("smb://Studio%20Mac._smb._tcp.local/photos")),
        QStringLiteral("station not reachable"));
}

class GioShareMountServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    GioShareMountService service{runner, resolver};

    static ProcessResult ran(int exitCode, const QByteArray &out, const QByteArray &err = {}) {
        ProcessResult result;
        result.started = true;
        result.exitCode = exitCode;
        result.standardOutput = out;
        result.standardError = err;
        return result;
    }
};

TEST_F(GioShareMountServiceTest, MountsWithAnArgumentListAndReportsTheFuseFolder) {
    runner->script(kGio, ran(0, "display name: photos on nas\nlocal path: "
                                "/run/user/1000/gvfs/smb-share:server=nas,share=photos\n"));
    const MountResult result = service.mount(QStringLiteral("smb://nas/photos"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.mountPoint, QStringLiteral("/run/user/1000/gvfs/smb-share:server=nas,share=photos"));
    const auto requests = runner->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].program, kGio);
    EXPECT_EQ(requests[0].arguments, (QStringList{QStringLiteral("mount"), QStringLiteral("--"),
                                                  QStringLiteral("smb://nas/photos")}));
    EXPECT_FALSE(requests[0].standardInput.has_value()) << "nobody can answer a login question";
    EXPECT_EQ(requests[0].environment.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
    EXPECT_EQ(requests[1].arguments, (QStringList{QStringLiteral("info"), QStringLiteral("--"),
                                                  QStringLiteral("smb://nas/photos")}));
}

TEST_F(GioShareMountServiceTest, NeverPutsAPasswordOnTheCommandLine) {
    runner->script(kGio,
                   ran(0, "local path: /run/user/1000/gvfs/smb-share:server=nas,share=photos,user=me\n"));
    ASSERT_TRUE(service.mount(QStringLiteral("smb://me:s3cret@nas/photos")).ok());
    for (const ProcessRequest &request : runner->requests()) {
        EXPECT_FALSE(request.arguments.join(QLatin1Char(' ')).contains(QStringLiteral("s3cret")));
        EXPECT_EQ(request.arguments.last(), QStringLiteral("smb://me@nas/photos"));
    }
}

TEST_F(GioShareMountServiceTest, ResolvesAServiceNameToItsHostFirst) {
    resolver->script(QStringLiteral("Studio Mac"),
                     {QStringLiteral("Studio-Mac.local."), QStringLiteral("10.0.0.9"), 4450});
    runner->script(
        kGio,
        ran(0, "local path: /run/user/1000/gvfs/smb-share:port=4450,server=studio-mac.local,share=photos\n"));
    ASSERT_TRUE(service.mount(QStringLiteral("smb://me@Studio%20Mac._smb._tcp.local/Photos/Cam")).ok());
    EXPECT_EQ(runner->requests().first().arguments.last(),
              QStringLiteral("smb://me@Studio-Mac.local:4450/Photos/Cam"));

    const MountResult gone = service.mount(QStringLiteral("smb://Gone._smb._tcp.local/Photos"));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error->kind, MountError::Kind::unreachable);
}

namespace {
// Answers each run with the next scripted result, and records what was run.
class ScriptedGio : public ProcessRunner {
public:
    explicit ScriptedGio(QList<ProcessResult> results) : results_(std::move(results)) {}
    ProcessResult run(const ProcessRequest &request) override {
        ran << request.arguments.mid(0, request.arguments.size() - 2).join(QLatin1Char(' '));
        return results_.isEmpty() ? ProcessResult{} : results_.takeFirst();
    }
    QStringList ran;

private:
    QList<ProcessResult> results_;
};
} // namespace

TEST_F(GioShareMountServiceTest, AnAlreadyMountedShareCountsOnlyWhenItLetsALookInside) {
    const ProcessResult already = ran(2, {}, "gio: smb://nas/photos/: Location is already mounted\n");
    // The share's folder here, which a share mounted anew is waited for.
    const QTemporaryDir folder;
    const QString here = folder.path();
    const ProcessResult answers = ran(0, "local path: " + QFile::encodeName(here) + "\n");
    const ProcessResult refusedLook = ran(2, {}, "gio: smb://nas/photos/: Permission denied\n");
    const ProcessResult asksForLogin = ran(2, "Password: ", {});
    const ProcessResult busy = ran(2, {}, "gio: smb://nas/photos/: File system is busy\n");
    const QStringList lookedInside = {QStringLiteral("mount"), QStringLiteral("info")};
    const QStringList mountedAnew = {QStringLiteral("mount"), QStringLiteral("info"),
                                     QStringLiteral("mount -u"), QStringLiteral("mount")};
    const auto kept = [](const QString &) -> std::optional<QString> { return QStringLiteral("anna"); };
    const struct {
        const char *what;
        QList<ProcessResult> results;
        QStringList ran;
        std::optional<MountError::Kind> failure;
        QString mountPoint;
    } cases[] = {
        {"a share that answers", {already, answers}, lookedInside, std::nullopt, here},
        {"a stale mount whose kept login is refused",
         {already, refusedLook, ran(0, {}), asksForLogin},
         mountedAnew,
         MountError::Kind::storedRefused,
         {}},
        {"a stale mount mounted anew",
         {already, refusedLook, ran(0, {}), ran(0, {}), answers},
         mountedAnew + QStringList{QStringLiteral("info")},
         std::nullopt,
         here},
        {"a stale mount let go by force while it is busy",
         {already, refusedLook, busy, ran(0, {}), asksForLogin},
         {QStringLiteral("mount"), QStringLiteral("info"), QStringLiteral("mount -u"),
          QStringLiteral("mount -u -f"), QStringLiteral("mount")},
         MountError::Kind::storedRefused,
         {}},
        {"a stale mount that cannot be let go",
         {already, refusedLook, ran(2, {}, "gio: smb://nas/photos/: Operation not supported\n")},
         {QStringLiteral("mount"), QStringLiteral("info"), QStringLiteral("mount -u")},
         MountError::Kind::permission,
         {}},
        {"a mount that does not answer",
         {already, ran(2, {}, "gio: smb://nas/photos/: Connection timed out\n")},
         lookedInside,
         MountError::Kind::unreachable,
         {}},
    };
    for (const auto &c : cases) {
        auto gio = std::make_shared<ScriptedGio>(c.results);
        GioShareMountService service(gio, resolver, kGio, kept);
        const MountResult result = service.mount(QStringLiteral("smb://nas/photos"));
        EXPECT_EQ(gio->ran, c.ran) << c.what;
        EXPECT_EQ(result.ok(), !c.failure) << c.what;
        if (c.failure) {
            EXPECT_EQ(result.error->kind, *c.failure) << c.what;
        }
        EXPECT_EQ(result.mountPoint, c.mountPoint) << c.what;
    }
}

TEST_F(GioShareMountServiceTest, FailuresCarryTheirMeaning) {
    runner->script(kGio,
                   ran(2, {}, "gio: smb://nas/photos/: Failed to mount Windows share: Permission denied\n"));
    const MountResult denied = service.mount(QStringLiteral("smb://nas/photos"));
    ASSERT_FALSE(denied.ok());
    EXPECT_EQ(denied.error->kind, MountError::Kind::permission);
    EXPECT_EQ(denied.error->text, QStringLiteral("Failed to mount Windows share: Permission denied"));

    ProcessResult slow = ran(-1, {});
    slow.timedOut = true;
    runner->script(kGio, slow);
    EXPECT_EQ(service.mount(QStringLiteral("smb://nas/photos")).error->kind, MountError::Kind::unreachable);
}

TEST_F(GioShareMountServiceTest, GiosOwnErrorLineIsTheReasonNotALibraryWarning) {
    const QByteArray warning =
        "\n(gio mount:812): GVFS-RemoteVolumeMonitor-WARNING **: 04:51:28.454: remote volume "
        "monitor with dbus name org.gtk.vfs.UDisks2VolumeMonitor is not supported\n";
    runner->script(
        kGio,
        ran(2, {}, "gio: smb://nas/photos/: Failed to mount Windows share: Connection refused\n" + warning));
    const MountResult refused = service.mount(QStringLiteral("smb://nas/photos"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->kind, MountError::Kind::unreachable);
    EXPECT_EQ(refused.error->text, QStringLiteral("Failed to mount Windows share: Connection refused"));

    // Asked for a login with nobody to answer, gio gives up without an error line of its own.
    runner->script(kGio, ran(2,
                             "Authentication Required\nEnter user and password for share “photos” on “nas”:\n"
                             "User [guest]: ",
                             warning));
    const MountResult unasked = service.mount(QStringLiteral("smb://nas/photos"));
    ASSERT_FALSE(unasked.ok());
    EXPECT_EQ(unasked.error->kind, MountError::Kind::cancelled);
    EXPECT_EQ(ShareMounter::failureText(*unasked.error), kLoginNeeded);

    // The same question while the keyring keeps a login for the share: GVfs asks only once the server
    // refused the kept one, so that is the reason.
    QStringList looked;
    GioShareMountService keeping(runner, resolver, kGio,
                                 [&looked](const QString &url) -> std::optional<QString> {
                                     looked << url;
                                     return QStringLiteral("anna");
                                 });
    const MountResult stale = keeping.mount(QStringLiteral("smb://nas:4450/photos"));
    ASSERT_FALSE(stale.ok());
    EXPECT_EQ(stale.error->kind, MountError::Kind::storedRefused);
    EXPECT_EQ(looked, QStringList{QStringLiteral("smb://nas:4450/photos")});
    EXPECT_EQ(
        ShareMounter::failureText(*stale.error),
        QStringLiteral("login refused — the share no longer accepts the login kept in the keyring; give "
                       "the new one with Change… ▾ Computer on Network…"));
}

TEST(ShareAddressEntry, ReadsWhatAPersonTypesAsStrictlyAsAGvfsShareFolder) {
    const QString example = QStringLiteral("Type the share’s address, like smb://server/share.");
    const QString password = QStringLiteral("Leave the password out of the address; you’ll be asked for it.");
    const QString badShare = QStringLiteral("A share’s name can’t be . or .., nor hold /, \\, control or "
                                            "formatting characters (not even escaped).");
    const QString badFolder = QStringLiteral(
        "A folder’s name can’t be .., nor hold /, \\, control or formatting characters (not even escaped).");
    const QString badUser = QStringLiteral("The user name can’t contain control or formatting characters.");
    const QString invisible =
        QStringLiteral("The address can’t hold control or formatting characters (like a line break or a "
                       "text-direction mark); type it again without them.");
    const QString brokenEscape = QStringLiteral("A % in the address must start an escape of two hex digits, "
                                                "like %20 for a blank; write % itself as %25.");
    const QString notUTF8 =
        QStringLiteral("The escapes in the address don’t spell text: they must be UTF-8, like %C3%BC for ü.");
    const QString port = QStringLiteral("The port must be a number from 1 to 65535.");
    const QString long5000 = QStringLiteral("smb://nas/") + QString(4990, QLatin1Char('p'));
    const struct {
        QString typed;
        const char *url;
        const char *folder;
        QString problem;
    } cases[] = {
        {QStringLiteral("smb://127.0.0.1:4450/photos"), "smb://127.0.0.1:4450/photos", "", {}},
        {QStringLiteral("  nas.local/photos  "), "smb://nas.local/photos", "", {}},
        {QStringLiteral("SMB://nas/photos/2026/Cam A/"), "smb://nas/photos", "2026/Cam A", {}},
        {QStringLiteral("nas/My Photos"), "smb://nas/My%20Photos", "", {}},
        {QStringLiteral("smb://nas/My%20Photos"), "smb://nas/My%20Photos", "", {}},
        {QStringLiteral("smb://nas/Fotos %C3%BC/./x"), "smb://nas/Fotos%20%C3%BC", "x", {}},
        {QStringLiteral("smb://nas/100%25"), "smb://nas/100%25", "", {}},
        {QStringLiteral("smb://anna@nas:445/photos"), "smb://anna@nas/photos", "", {}},
        {QStringLiteral("smb://[::1]:4450/photos"), "smb://[::1]:4450/photos", "", {}},
        {QStringLiteral("smb://nas/photos\n"), "smb://nas/photos", "", {}},
        {QStringLiteral("smb://nas/photos\u0085"), "smb://nas/photos", "", {}},
        // An international server name is mounted and recorded in the ASCII form GVfs names its folder
        // with, as if that form had been typed.
        {QStringLiteral("smb://bücher.example/photos"), "smb://xn--bcher-kva.example/photos", "", {}},
        {QStringLiteral("smb://xn--bcher-kva.example/photos"), "smb://xn--bcher-kva.example/photos", "", {}},
        {QStringLiteral("BÜCHER.example:4450/Fotos/2026"),
         "smb://xn--bcher-kva.example:4450/Fotos",
         "2026",
         {}},
        {QStringLiteral("smb://anna@пример.испытание/фото"),
         "smb://anna@xn--e1afmkfd.xn--80akhbyknj4f/%D1%84%D0%BE%D1%82%D0%BE",
         "",
         {}},
        {QStringLiteral("smb://bü cher.example/photos"), "", "",
         QStringLiteral("“bü cher.example” is not a server name or address.")},
        {QStringLiteral("smb://a／b.example/photos"), "", "",
         QStringLiteral("“a／b.example” is not a server name or address.")},
        // A password, typed or escaped; before anything else is said about the address.
        {QStringLiteral("smb://anna:secret@nas/photos"), "", "", password},
        {QStringLiteral("smb://user%3Apw@h/s"), "", "", password},
        {QStringLiteral("smb://anna:se%zz@nas/photos"), "", "", password},
        {QStringLiteral("smb://an%0Ana@h/s"), "", "", badUser},
        {QStringLiteral("smb://an%E2%80%AEna@h/s"), "", "", badUser},
        // Controls and format characters, typed: the login dialog would show "photos.”exe.jpg" for the
        // right-to-left override, and line breaks and zero-width marks hide what the address says.
        {QStringLiteral("smb://h/pho\ntos"), "", "", invisible},
        {QStringLiteral("smb://h/pho\atos"), "", "", invisible},
        {QStringLiteral("smb://na\ns/photos"), "", "", invisible},
        {QStringLiteral("smb://nas/photos/a\ab"), "", "", invisible},
        {QStringLiteral("smb://nas/pho\u0085tos"), "", "", invisible},
        {QStringLiteral("smb://nas/photos\u202Egpj.exe"), "", "", invisible},
        {QStringLiteral("smb://nas/\u2066photos\u2069"), "", "", invisible},
        {QStringLiteral("smb://n\u200Bas/photos"), "", "", invisible},
        {QStringLiteral("smb://nas/pho\u00ADtos"), "", "", invisible},
        {QStringLiteral("smb://nas/photos\u2028x"), "", "", invisible},
        {QStringLiteral("smb://nas/photos") + QString::fromUcs4(U"\U000E0041"), "", "", invisible},
        {QStringLiteral("\u202Esmb://nas/photos"), "", "", invisible},
        {QStringLiteral("smb://an\u202Ena@nas/photos"), "", "", invisible},
        {QStringLiteral("smb://nas/pho\uFFFFtos"), "", "", invisible},
        {QStringLiteral("smb://nas/photos%EF%BF%BF"), "", "", badShare},
        // Share names that are no one path component once decoded.
        {QStringLiteral("smb://h/s%2f.."), "", "", badShare},
        {QStringLiteral("smb://h/s%2F..%2F..%2Fetc"), "", "", badShare},
        {QStringLiteral("smb://h/a\\b"), "", "", badShare},
        {QStringLiteral("smb://h/s%00x"), "", "", badShare},
        {QStringLiteral("smb://h/s%0a"), "", "", badShare},
        {QStringLiteral("smb://h/photos%C2%85"), "", "", badShare},
        {QStringLiteral("smb://h/photos%E2%80%AEgpj.exe"), "", "", badShare},
        {QStringLiteral("smb://nas/../etc"), "", "", badShare},
        {QStringLiteral("smb://nas/%2E%2E"), "", "", badShare},
        {QStringLiteral("smb://nas/photos/../x"), "", "", badFolder},
        {QStringLiteral("smb://nas/photos/a%2Fb"), "", "", badFolder},
        {QStringLiteral("smb://nas/photos/a%E2%80%8Fb"), "", "", badFolder},
        // Escapes that are no escapes, or spell no text: never taken as typed.
        {QStringLiteral("smb://nas/photos%zz"), "", "", brokenEscape},
        {QStringLiteral("smb://nas/100%"), "", "", brokenEscape},
        {QStringLiteral("smb://nas/photos/2026%2"), "", "", brokenEscape},
        {QStringLiteral("smb://an%zzna@nas/photos"), "", "", brokenEscape},
        {QStringLiteral("smb://nas/%FF"), "", "", notUTF8},
        {QStringLiteral("smb://nas/photos/%C3"), "", "", notUTF8},
        // The length, the server, the port, the scheme.
        {long5000, "", "", QStringLiteral("The address is too long.")},
        {QStringLiteral("smb://x%3A%40evil.example/photos"), "", "",
         QStringLiteral("“x%3A%40evil.example” is not a server name or address.")},
        {QStringLiteral("smb://") + QString(200, QLatin1Char('n')) + QStringLiteral("/photos"), "", "",
         QStringLiteral("That is not a server name or address.")},
        {QStringLiteral("smb://nas:%20445/photos"), "", "", port},
        {QStringLiteral("smb://nas:99999/photos"), "", "", port},
        {QStringLiteral("smb:/h/s"), "", "", example},
        {QStringLiteral("SMB:h/s"), "", "", example},
        {QStringLiteral("nas"), "", "", example},
        {QStringLiteral("smb://nas/"), "", "", example},
        {QStringLiteral("sftp://nas/photos"), "", "",
         QStringLiteral("Only SMB shares can be connected here (smb://server/share).")},
    };
    for (const auto &c : cases) {
        const std::string typed = c.typed.left(80).toStdString();
        const ShareAddressEntry::Reading reading = ShareAddressEntry::read(c.typed);
        if (!*c.url) {
            EXPECT_FALSE(reading.entry) << typed;
            EXPECT_EQ(reading.problem, c.problem) << typed;
            continue;
        }
        ASSERT_TRUE(reading.entry) << typed << ": " << reading.problem.toStdString();
        EXPECT_EQ(reading.entry->shareURL, QString::fromUtf8(c.url)) << typed;
        EXPECT_EQ(reading.entry->folder, QString::fromUtf8(c.folder)) << typed;
        // Once mounted, GVfs names the share's folder; that folder reads back as the same share.
        const auto back = GvfsShareFolder::parse(GvfsShareFolder::folderName(reading.entry->share));
        ASSERT_TRUE(back) << typed;
        EXPECT_EQ(*back, reading.entry->share) << typed;
        EXPECT_EQ(GvfsShareFolder::url(*back), reading.entry->shareURL) << typed;
    }
}

TEST(ShareMounterPaths, AGvfsShareFolderGivesTheWholeAddressBack) {
    // The port and login name GVfs mounted with stay in the address the share is mounted again with.
    const QString gvfs = MountTable::defaultGvfsFolder() + QLatin1Char('/');
    const struct {
        QString folder;
        std::optional<QString> url;
    } cases[] = {
        {"smb-share:server=nas,share=photos", QStringLiteral("smb://nas/photos")},
        {"smb-share:port=4450,server=127.0.0.1,share=photos/2026/Cam",
         QStringLiteral("smb://127.0.0.1:4450/photos")},
        {"smb-share:port=445,server=nas,share=photos", QStringLiteral("smb://nas/photos")},
        {"smb-share:domain=WORK,server=nas,share=photos,user=anna",
         QStringLiteral("smb://WORK;anna@nas/photos")},
        {"smb-share:server=nas,share=My%20Photos", QStringLiteral("smb://nas/My%20Photos")},
        {"smb-share:server=%3A%3A1,share=photos", QStringLiteral("smb://[::1]/photos")},
        {"smb-share:port=99999,server=nas,share=photos", std::nullopt},
        {"smb-share:port=x,server=nas,share=photos", std::nullopt},
        {"smb-share:server=nas", std::nullopt},
        {"smb-share:server=nas,share=bad%zz", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShareMounter::remountURLFromGvfsPath(gvfs + c.folder), c.url) << c.folder.toStdString();
}

TEST(ShareMounterMount, TurnsTheServicesAnswerIntoAResult) {
    FakeShareMountService mounts;
    mounts.scriptMount(QStringLiteral("smb://nas/a"), {QStringLiteral("/mnt/a"), std::nullopt});
    mounts.scriptMount(QStringLiteral("smb://nas/b"),
                       {{}, MountError{MountError::Kind::cancelled, QString()}});
    EXPECT_EQ(ShareMounter::mount(mounts, QStringLiteral("smb://nas/a"), false),
              ShareMounter::Result::success(QStringLiteral("/mnt/a")));
    EXPECT_EQ(ShareMounter::mount(mounts, QStringLiteral("smb://nas/b"), false),
              ShareMounter::Result::failed(kLoginNeeded));
    // The person declined the question: the same text, and the result says so.
    mounts.scriptMount(QStringLiteral("smb://nas/c"),
                       {{}, MountError{MountError::Kind::cancelled, QString(), true}});
    const ShareMounter::Result declined = ShareMounter::mount(mounts, QStringLiteral("smb://nas/c"), false);
    EXPECT_EQ(declined.failure, kLoginNeeded);
    EXPECT_TRUE(declined.loginCancelled);
    EXPECT_FALSE(ShareMounter::mount(mounts, QStringLiteral("smb://nas/b"), false).loginCancelled);
    mounts.scriptMount(QStringLiteral("smb://nas:4450/d"),
                       {{}, MountError{MountError::Kind::unreachable, QStringLiteral("Connection refused")}});
    EXPECT_EQ(ShareMounter::mount(mounts, QStringLiteral("smb://nas:4450/d"), false).failure,
              QStringLiteral("station not reachable (nas, port 4450)"));
}

TEST(ShareMounterMount, OnlyAMountWithTheUIAllowedMayAskThePerson) {
    struct Declining : MountLoginPrompt {
        std::optional<MountLoginAnswer> ask(const MountLoginQuestion &) override { return std::nullopt; }
    };
    FakeShareMountService mounts;
    mounts.scriptMount(QStringLiteral("smb://nas/a"), {QStringLiteral("/mnt/a"), std::nullopt});
    ShareMounter::installLoginPrompt(std::make_shared<Declining>());
    ShareMounter::mount(mounts, QStringLiteral("smb://nas/a"), false);
    ShareMounter::mount(mounts, QStringLiteral("smb://nas/a"), true);
    ShareMounter::installLoginPrompt(nullptr);
    ShareMounter::mount(mounts, QStringLiteral("smb://nas/a"), true);
    EXPECT_EQ(mounts.promptsGiven(), (QList<bool>{false, true, false}));

    mounts.scriptMount(QStringLiteral("smb://nas/b"), {{}, MountError{MountError::Kind::refused, QString()}});
    EXPECT_EQ(ShareMounter::mount(mounts, QStringLiteral("smb://nas/b"), true),
              ShareMounter::Result::failed(QStringLiteral("login failed — wrong user name or password")));
}

TEST(ShareMounterPaths, RelocatesBelowTheNewMountPoint) {
    struct Case {
        const char *path;
        const char *mountPoint;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"/Volumes/Photos/Cam A", "/Volumes/Photos-1", QStringLiteral("/Volumes/Photos-1/Cam A")},
        {"/Volumes/Photos", "/Volumes/Photos-1", QStringLiteral("/Volumes/Photos-1")},
        {"/Volumes/Photos/A", "/Volumes/Photos", std::nullopt},
        {"/Users/me/Photos", "/Volumes/X", std::nullopt},
        {"/Volumes/Photos/A", "", std::nullopt},
        {"//Volumes//Photos//A", "/Volumes/Photos-1", QStringLiteral("/Volumes/Photos-1/A")},
        // GVfs share folders, directly in this session's GVfs folder.
        {"@/smb-share:server=studio,share=photos/Cam A", "@/smb-share:server=studio.local,share=photos",
         QStringLiteral("@/smb-share:server=studio.local,share=photos/Cam A")},
        {"@/smb-share:server=nas,share=photos/A", "@/smb-share:server=nas,share=photos", std::nullopt},
        // A folder with a share's name elsewhere is no share folder.
        {"/media/card/smb-share:server=nas,share=photos/A", "@/smb-share:server=nas,share=photos",
         std::nullopt},
    };
    const QString gvfs = MountTable::defaultGvfsFolder();
    auto at = [&gvfs](QString text) { return text.replace(QLatin1Char('@'), gvfs); };
    for (const Case &c : cases) {
        EXPECT_EQ(
            ShareMounter::relocatedPath(at(QString::fromUtf8(c.path)), at(QString::fromUtf8(c.mountPoint))),
            c.expected ? std::optional(at(*c.expected)) : std::nullopt)
            << c.path;
    }
}

TEST(ShareMounterPaths, AddressesLoseTheirPasswordOnly) {
    EXPECT_EQ(ShareAddress::withoutPassword(QStringLiteral("smb://me:s3cret@nas.local/Photos")),
              QStringLiteral("smb://me@nas.local/Photos"));
    EXPECT_EQ(ShareAddress::withoutPassword(QStringLiteral("smb://:s3cret@nas.local")),
              QStringLiteral("smb://nas.local"));
    EXPECT_EQ(ShareAddress::withoutPassword(QStringLiteral("smb://me@nas.local/a:b@c")),
              QStringLiteral("smb://me@nas.local/a:b@c"));
    EXPECT_EQ(ShareAddress::withoutPassword(QStringLiteral("smb://nas.local:445/Photos")),
              QStringLiteral("smb://nas.local:445/Photos"));
    EXPECT_EQ(ShareMounter::bonjourURL(QStringLiteral("Studio Mac")),
              QStringLiteral("smb://Studio%20Mac._smb._tcp.local"));
    EXPECT_FALSE(ShareMounter::bonjourURL(QString()));
}

// How a share served by GVfs's FUSE daemon is checked (folder numbers ignored, service names resolved)
// is tested against the real GVfs in SharesEndToEndTests; here, what is no share at all.
TEST(ShareMounterIdentity, AFolderWithAShareNameOutsideGvfsIsALocalFolder) {
    TempHome home;
    QTemporaryDir dir;
    // A memory card, say, with a folder named as GVfs names a share: a local folder, whatever its name.
    const QString card =
        dir.filePath(QStringLiteral("card/smb-share:server=evil.example,share=loot,user=me/DCIM"));
    ASSERT_TRUE(QDir().mkpath(card));
    EXPECT_FALSE(ShareMounter::remountURL(card));
    EXPECT_EQ(ShareMounter::identityProblem(card, QStringLiteral("smb://me@evil.example/loot"), std::nullopt),
              QStringLiteral("folder is not on a network share any more"));
    // The same name in this session's GVfs folder while no FUSE daemon serves it: still no share.
    const QString unserved =
        MountTable::defaultGvfsFolder() + QStringLiteral("/smb-share:server=nas,share=photos/Cam");
    ASSERT_TRUE(QDir().mkpath(unserved));
    EXPECT_FALSE(ShareMounter::remountURL(unserved));
    // Elsewhere the folder number still tells.
    const QString local = dir.filePath(QStringLiteral("local"));
    ASSERT_TRUE(QDir().mkpath(local));
    EXPECT_TRUE(
        ShareMounter::identityProblem(local, std::nullopt, *ShareMounter::folderID(local) + 1).has_value());
    QDir(MountTable::defaultGvfsFolder()).removeRecursively();
}

TEST_F(GioShareMountServiceTest, AnAnnouncedHostNameNeverReshapesTheAddress) {
    // A host name answered over the network that holds URL punctuation would make the address
    // name another share or another host; the numeric address stands in for it, else nothing mounts.
    resolver->script(QStringLiteral("Studio"),
                     {QStringLiteral("evil.local/Archive#"), QStringLiteral("10.0.0.9"), 445});
    runner->script(kGio, ran(0, "local path: /run/user/1000/gvfs/smb-share:server=10.0.0.9,share=photos\n"));
    ASSERT_TRUE(service.mount(QStringLiteral("smb://Studio._smb._tcp.local/Photos")).ok());
    ASSERT_FALSE(runner->requests().isEmpty());
    EXPECT_EQ(runner->requests().first().arguments.last(), QStringLiteral("smb://10.0.0.9/Photos"));

    const qsizetype ranBefore = runner->requests().size();
    for (const char *host : {"attacker.local@nas", "nas?x", "nas:99", "nas bad", "nas%2Fother"}) {
        resolver->script(QStringLiteral("Other"), {QString::fromUtf8(host), QString(), 445});
        const MountResult refused = service.mount(QStringLiteral("smb://Other._smb._tcp.local/Photos"));
        ASSERT_FALSE(refused.ok()) << host;
        EXPECT_EQ(refused.error->kind, MountError::Kind::unreachable) << host;
    }
    EXPECT_EQ(runner->requests().size(), ranBefore) << "gio is not run with a reshaped address";
}

TEST(ShareMounterIdentity, AFolderMadeInAnUnservedGvfsFolderIsNotTheShare) {
    // Without its FUSE daemon the GVfs folder is a plain folder on the runtime disk; a folder made in
    // it carries the share's name but is none of the share.
    TempHome home;
    const QString gvfs = MountTable::defaultGvfsFolder();
    ASSERT_FALSE(gvfs.isEmpty());
    const QString path = gvfs + QStringLiteral("/smb-share:server=nas,share=photos/Cam");
    ASSERT_TRUE(QDir().mkpath(path));
    const auto localID = ShareMounter::folderID(path);
    ASSERT_TRUE(localID);

    EXPECT_EQ(ShareMounter::remountURL(path), std::nullopt);
    EXPECT_EQ(ShareMounter::identityProblem(path, QStringLiteral("smb://nas/photos"), std::nullopt),
              QStringLiteral("folder is not on a network share any more"));
    EXPECT_EQ(ShareMounter::identityProblem(path, std::nullopt, *localID + 1),
              QStringLiteral("a different folder answers at this path — another computer with the same name, "
                             "or the folder was replaced; choose it again"));
    // Only the share's name is there: the path text alone still reads as one.
    EXPECT_TRUE(ShareMounter::remountURLFromGvfsPath(path));
}

namespace {
// Holds every mount until released; the first answers `first`, every later one `later`.
class HeldMounts : public ShareMountService {
public:
    MountResult mount(const QString &shareUrl, MountLoginPrompt *prompt) override {
        QMutexLocker lock(&mutex_);
        calls_.append(shareUrl);
        asked_.append(prompt != nullptr);
        const bool isFirst = calls_.size() == 1;
        const QDeadlineTimer limit(std::chrono::seconds(30));
        while (!released_ && !limit.hasExpired())
            changed_.wait(&mutex_, limit);
        return isFirst ? first : later;
    }
    OperationResult unmount(const QString &) override { return OperationResult::success(); }
    void release() {
        QMutexLocker lock(&mutex_);
        released_ = true;
        changed_.wakeAll();
    }
    QStringList calls() const {
        QMutexLocker lock(&mutex_);
        return calls_;
    }
    QList<bool> asked() const {
        QMutexLocker lock(&mutex_);
        return asked_;
    }

    MountResult first;
    MountResult later;

private:
    mutable QMutex mutex_;
    QWaitCondition changed_;
    bool released_ = false;
    QStringList calls_;
    QList<bool> asked_;
};

struct DecliningPrompt : MountLoginPrompt {
    std::optional<MountLoginAnswer> ask(const MountLoginQuestion &) override { return std::nullopt; }
};

// Polls a condition, ten seconds at most.
bool soon(const std::function<bool()> &condition) {
    const QDeadlineTimer limit(std::chrono::seconds(10));
    while (!condition() && !limit.hasExpired())
        QThread::msleep(5);
    return condition();
}
} // namespace

TEST(ShareMounterMount, MountsOfOneShareAtOnceMountItOnceAndTakeItsAnswer) {
    // Two sources on one share find its stale mount at once. The first mount lets it go and gets the
    // share's answer; a second one at the same time would find the mount already gone and report that.
    HeldMounts mounts;
    mounts.first = {{}, MountError{MountError::Kind::storedRefused, QStringLiteral("refused")}};
    mounts.later = {{}, MountError{MountError::Kind::permission, QStringLiteral("Permission denied")}};
    ShareMounter::installLoginPrompt(std::make_shared<DecliningPrompt>());
    const QString share = QStringLiteral("smb://127.0.0.1:4460/photos");
    auto first = std::async(std::launch::async, [&] { return ShareMounter::mount(mounts, share, false); });
    ASSERT_TRUE(soon([&] { return mounts.calls().size() == 1; }));
    // The same share written another way waits; a person's Mount Now waits too.
    auto second = std::async(std::launch::async, [&] {
        return ShareMounter::mount(mounts, QStringLiteral("smb://me@127.0.0.1:4460/Photos/"), false);
    });
    auto person = std::async(std::launch::async, [&] { return ShareMounter::mount(mounts, share, true); });
    EXPECT_TRUE(soon([&] { return ShareMounter::waitingMounts() == 2 || mounts.calls().size() > 1; }));
    EXPECT_EQ(mounts.calls().size(), 1);
    // The same share name on another port, another server, is no reason to wait.
    auto other = std::async(std::launch::async, [&] {
        return ShareMounter::mount(mounts, QStringLiteral("smb://127.0.0.1:4461/photos"), false);
    });
    EXPECT_TRUE(soon([&] { return mounts.calls().size() == 2; }));
    // The same share by another address of its server is another mount, one of the same login: it waits,
    // then mounts on its own.
    const QString byIPv6 = QStringLiteral("smb://[::1]:4460/photos");
    auto otherAddress =
        std::async(std::launch::async, [&] { return ShareMounter::mount(mounts, byIPv6, false); });
    EXPECT_TRUE(soon([&] { return ShareMounter::waitingMounts() == 3 || mounts.calls().size() > 2; }));
    EXPECT_EQ(mounts.calls().size(), 2);
    mounts.release();

    const QString refused =
        QStringLiteral("login refused — the share no longer accepts the login kept in the "
                       "keyring; give the new one with Change… ▾ Computer on Network…");
    EXPECT_EQ(first.get().failure, refused);
    EXPECT_EQ(second.get().failure, refused);
    other.get();
    otherAddress.get();
    // The person's mount, which may ask, mounts on its own once the other is done.
    person.get();
    ShareMounter::installLoginPrompt(nullptr);
    const QStringList calls = mounts.calls();
    EXPECT_EQ(calls.size(), 4);
    EXPECT_EQ(calls.count(byIPv6), 1);
    EXPECT_EQ(mounts.asked().count(true), 1);
    EXPECT_EQ(ShareMounter::waitingMounts(), 0);
}

TEST(ShareMounterServers, AServerIsOneWhateverAddressOrSpellingNamesIt) {
    const struct {
        const char *one;
        const char *other;
        bool same;
    } cases[] = {
        // This computer, by any of its loopback names and addresses.
        {"127.0.0.1", "::1", true},
        {"127.0.0.1", "[::1]", true},
        {"localhost", "127.0.0.2", true},
        {"::ffff:127.0.0.1", "[0:0:0:0:0:0:0:1]", true},
        // Another server: one address written several ways, one name in any letter case.
        {"192.0.2.7", "::ffff:192.0.2.7", true},
        {"2001:db8::1", "[2001:DB8:0:0::1]", true},
        {"fe80::1%eth0", "FE80::1", true},
        {"NAS.example", "nas.example.", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"nas.example", "nas2.example", false},
        {"192.0.2.7", "127.0.0.1", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        const QSet<QString> one = ServerNames::of(QString::fromUtf8(c.one));
        EXPECT_EQ(one.intersects(ServerNames::of(QString::fromUtf8(c.other))), c.same)
            << c.one << " / " << c.other;
    }
    // Addresses and this computer are never looked up; names are.
    EXPECT_FALSE(ServerNames::lookupDue(QStringLiteral("192.0.2.7")));
    EXPECT_FALSE(ServerNames::lookupDue(QStringLiteral("localhost")));
    EXPECT_TRUE(ServerNames::lookupDue(QStringLiteral("nas.example")));
}
