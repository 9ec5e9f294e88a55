/*
 * Exercises choosing a folder on another computer over SSH, from row and path helpers, through the
 * folder browser against a test server, to the whole station sheet. The sheet is tested twice:
 * with fakes and scripted login steps, then with real logins while discovery stays faked. A
 * station travels from the fake resolver and fake service browser through ServerDiscovery into the
 * sheet's list, then through the login and browse steps to a callback that receives a FolderSlot.
 * Logins and listings finish while the event loop runs, so tests start an action, pump events in
 * waitUntil and check the result afterwards. Login steps have to be set before the sheet is built,
 * and a resolver answer scripted before its name is published. The last tests check the wording
 * and shell syntax of the advice for computers that aren't listed.
 */
#include "StationFixture.h"

#include "EventLoopWait.h"
#include "HostKeyBoxCase.h"
#include "LabelLines.h"
#include "LogCapture.h"
#include "Platform/FakePortProbe.h"
#include "Platform/FakeServiceBrowser.h"
#include "Platform/FakeServiceResolver.h"
#include "Platform/MemoryDefaultsStorage.h"
#include "Platform/UserDefaults.h"
#include "QtPrinters.h"
#include "RealFingerprints.h"
#include "Records/TimeTexts.h"
#include "SSH/RemoteFolderBrowserModel.h"
#include "SSH/SSHError.h"
#include "SSH/SSHStationSheetModel.h"
#include "SSH/StationLogin.h"
#include "TrevantaKit/ServerDiscovery.h"
#include "TrevantaKit/StationAddresses.h"
#include "TrevantaKit/TransferError.h"
#include "UI/SSH/FingerprintText.h"
#include "UI/SSH/HostKeyBox.h"
#include "UI/SSH/RemoteBrowseWindow.h"
#include "UI/SSH/RemoteFolderBrowser.h"
#include "UI/SSH/SSHStationSheet.h"
#include "WholeText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <cmath>

namespace {

using TrevantaKit::RemoteFile;
using Step = SSHStationSheetModel::Step;

// Runs queued work until the condition holds (at most three minutes: on a loaded machine a login to
// the test's sshd alone may take tens of seconds).
template <class F> bool waitUntil(F &&condition) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock and before events run, so one that already holds
    // returns at once with nothing delivered. A caller must therefore wait for something its own
    // action changes.
    while (!condition()) {
        if (timer.elapsed() > 180000)
            return false;
        // Results reach the models and widgets through this thread's event loop; sleeping alone
        // would never let the condition come true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short pause keeps the loop from using a whole processor that the test's own SSH
        // server may need.
        QThread::msleep(2);
    }
    return true;
}

QStringList columnTexts(QTreeWidget *table, int column = 0) {
    // Rows are read in the order the table shows them, so comparing the result also checks the
    // sorting.
    QStringList out;
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        out << table->topLevelItem(i)->text(column);
    return out;
}

QTreeWidgetItem *itemNamed(QTreeWidget *table, const QString &name) {
    // The comparison is exact and case-sensitive. The table owns the item it returns, so callers
    // look a row up again instead of keeping the pointer across a new listing.
    for (int i = 0; i < table->topLevelItemCount(); ++i)
        if (table->topLevelItem(i)->text(0) == name)
            return table->topLevelItem(i);
    return nullptr;
}

// ---- rows and paths ------------------------------------------------------------------------

RemoteFile remote(const QString &name, RemoteFile::Kind kind,
                  std::optional<QDateTime> modified = std::nullopt) {
    // Folders get the same size as files and no date unless one is passed. A "--" in the size
    // column of a folder row therefore comes from its kind, not from a missing number.
    RemoteFile file;
    file.name = name;
    file.path = "/Users/ann/" + name;
    file.kind = kind;
    file.size = 1234;
    file.modified = modified;
    return file;
}

TEST(RemoteRows, KindsPackagesAndHiddenEntries) {
    const QList<RemoteRow> rows = RemoteFolderBrowserModel::rowsFor({
        remote(".hidden", RemoteFile::Kind::directory),
        remote("Pictures.app", RemoteFile::Kind::directory),
        remote("Photos", RemoteFile::Kind::directory),
        remote("notes.key", RemoteFile::Kind::file),
        remote("README", RemoteFile::Kind::file),
        remote("link", RemoteFile::Kind::symlink),
        remote("Lib.PhotosLibrary", RemoteFile::Kind::directory),
    });
    // Seven entries go in and five come out: the dot name and the symlink are dropped. The rest
    // keep the order given, so index 0 is Pictures.app, 1 Photos, 2 notes.key, 3 README and 4
    // Lib.PhotosLibrary.
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0].name, "Pictures.app");
    EXPECT_TRUE(rows[0].isPackage);
    // The kind text is built from the extension in upper case: "app" gives "APP package" and "key"
    // gives "KEY file". Without an extension a file is a "Document".
    EXPECT_EQ(rows[0].kindText(), "APP package");
    EXPECT_EQ(rows[0].symbolName(), "shippingbox");
    // A package is a directory on disk, yet it is treated as one closed thing that can't be
    // entered.
    EXPECT_FALSE(rows[0].isOpenableFolder());
    EXPECT_EQ(rows[1].kindText(), "Folder");
    EXPECT_EQ(rows[1].symbolName(), "folder");
    // The entry carries 1234 bytes, but a folder's size is not shown.
    EXPECT_EQ(rows[1].sizeText(), "--");
    EXPECT_EQ(rows[1].id, "/Users/ann/Photos");
    EXPECT_FALSE(rows[2].isPackage) << "a file is never a package";
    EXPECT_EQ(rows[2].kindText(), "KEY file");
    EXPECT_EQ(rows[2].symbolName(), "doc");
    EXPECT_EQ(rows[3].kindText(), "Document");
    EXPECT_EQ(rows[3].dateText(), "--") << "no date from the listing";
    EXPECT_EQ(rows[3].modified, RemoteRow::distantPast());
    EXPECT_TRUE(rows[4].isPackage) << "extensions compare in lower case";
    // Pins the length of the extension list, so adding or removing a package type has to be
    // matched here.
    EXPECT_EQ(RemoteRow::packageExtensions().size(), 18);
}

TEST(RemoteRows, DateIsAbbreviatedDateAndHoursAndMinutes) {
    // C and C.UTF-8 carry seconds in their short time; the column shows hours and minutes in every locale.
    const QDateTime modified(QDate(2026, 3, 10), QTime(9, 30, 45));
    // dateText() reads the default locale rather than taking one, which is why the loop below has
    // to change the default for the whole process.
    RemoteRow row;
    row.modified = modified;
    for (const char *name : {"C", "en_US", "en_GB", "de_DE"}) {
        // A default-constructed QLocale captures the current default. It is put back right after
        // the one call that needs the change, before any expectation runs.
        const QLocale saved;
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QString text = row.dateText();
        QLocale::setDefault(saved);
        EXPECT_EQ(text, TimeTexts::shortDateTimeText(modified, QLocale(QString::fromLatin1(name)))) << name;
        // The date 2026-03-10 09:30:45 has "45" nowhere but in its seconds, so finding it means
        // that seconds are shown. In the same way "30" below stands for the minutes.
        EXPECT_FALSE(text.contains(QStringLiteral("45"))) << name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("30"))) << name << ": " << text.toStdString();
    }
}

TEST(RemoteRows, ParentAndChildPaths) {
    // A trailing slash does not count as a level of its own: the parent of "/Volumes/Data/Photos/"
    // is "/Volumes/Data". A top-level folder and a relative name both lead to "/", so going up
    // never gives an empty path.
    EXPECT_EQ(RemoteFolderBrowserModel::parentPath("/Volumes/Data/Photos/"), "/Volumes/Data");
    EXPECT_EQ(RemoteFolderBrowserModel::parentPath("/Users"), "/");
    EXPECT_EQ(RemoteFolderBrowserModel::parentPath("Documents"), "/");
    // The two parts are joined by exactly one slash, whether or not the folder ends in one. With
    // no folder known yet the child is placed under the root.
    EXPECT_EQ(RemoteFolderBrowserModel::childPath(QString("/Volumes/Data/"), "Photos"),
              "/Volumes/Data/Photos");
    EXPECT_EQ(RemoteFolderBrowserModel::childPath(QString("/Volumes/Data"), "Photos"),
              "/Volumes/Data/Photos");
    EXPECT_EQ(RemoteFolderBrowserModel::childPath(std::nullopt, "Photos"), "/Photos");
}

// ---- the browser against a real station ------------------------------------------------------

class Browser : public StationFixture {
protected:
    // Lays out the station's folder on disk and builds a model that has not logged in yet. Tests
    // call load() themselves, some after attaching a view, so that the state before the login can
    // be checked too.
    void SetUp() override {
        StationFixture::SetUp();
        // A skip inside the base SetUp returns from that function alone. Without this check the
        // code would go on to use a station that isn't there.
        if (IsSkipped())
            return;
        // The names mix upper and lower case so that a case-blind order differs from a plain one.
        // The hidden folder and the symlink exist to be left out of the listing, which leaves five
        // rows.
        QDir().mkpath(onStation("apple"));
        QDir().mkpath(onStation("Banana"));
        QDir().mkpath(onStation("cherry/inner"));
        QDir().mkpath(onStation("Pictures.app"));
        QDir().mkpath(onStation(".hidden"));
        stationFile("photo.jpg", 10, 3);
        ASSERT_TRUE(QFile::link(onStation("apple"), onStation("to-apple")));
        model = std::make_unique<RemoteFolderBrowserModel>(target(), std::nullopt);
    }
    bool loaded() {
        // Returns at once if no load is running, so it has to follow load(), which sets the
        // loading state before it returns.
        return waitUntil([&] { return !model->isLoading(); });
    }
    std::unique_ptr<RemoteFolderBrowserModel> model;
};

TEST_F(Browser, OpensAtTheStartFolderAndMovesAround) {
    QString homeSeen;
    // The start callback gets the home folder found at login and answers with the folder to open.
    // Returning the station's path here takes precedence over home.
    model->load([&](TrevantaKit::TransferSession &, const QString &home) {
        homeSeen = home;
        return std::optional<QString>(station);
    });
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(loaded());
    EXPECT_FALSE(homeSeen.isEmpty());
    EXPECT_EQ(model->path(), station);
    EXPECT_EQ(model->error(), std::nullopt);
    QStringList names;
    for (const RemoteRow &row : model->rows())
        names << row.name;
    // The model's own order is not what is tested, so the names are sorted here. QStringList::sort
    // puts capitals first by default, hence "Pictures.app" ahead of "apple".
    names.sort();
    EXPECT_EQ(names, (QStringList{"Banana", "Pictures.app", "apple", "cherry", "photo.jpg"}));

    model->go(onStation("cherry"));
    // go() returns before the listing has arrived, and the path changes when the folder is shown.
    // Waiting for the path also tells this listing apart from the earlier one.
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("cherry"); }));
    model->createFolder("New Shoot");
    // Creating a folder also opens it, so the path moves one level down without a call to go().
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("cherry/New Shoot"); }));
    EXPECT_TRUE(QFileInfo(onStation("cherry/New Shoot")).isDir());
    EXPECT_TRUE(model->rows().isEmpty());
    model->goUp();
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("cherry"); }));

    model->go(onStation("missing"));
    ASSERT_TRUE(waitUntil([&] { return model->error().has_value(); }));
    // The message leads with the path that failed, not with the folder still shown.
    EXPECT_TRUE(model->error()->startsWith(onStation("missing") + ": ")) << model->error()->toStdString();
    EXPECT_EQ(model->path(), onStation("cherry")) << "the shown folder stays";
    // SetUp already made cherry/inner, so nothing can be created. The wait ends when the message
    // about "missing" has been replaced, and the path has not moved into "inner".
    model->createFolder("inner");
    ASSERT_TRUE(waitUntil([&] { return !model->error()->startsWith(onStation("missing")); }));
    EXPECT_EQ(model->path(), onStation("cherry"));
    model->go(station);
    ASSERT_TRUE(waitUntil([&] { return model->path() == station && !model->error(); }))
        << "a later listing clears the error";
}

TEST_F(Browser, AListedFolderIsOpenedByItsExactName) {
    // "d " beside "d": the row of the one opens that one, not the folder without the blank.
    stationFile("d /in-blank.jpg", 1, 3);
    stationFile("d/in-plain.jpg", 1, 3);
    model->load(
        [&](TrevantaKit::TransferSession &, const QString &) { return std::optional<QString>(station); });
    ASSERT_TRUE(loaded());
    const QList<RemoteRow> rows = model->rows();
    // The name is compared with its trailing blank, so a listing that trimmed names would fail
    // here instead of opening "d" by mistake.
    const auto row =
        std::find_if(rows.begin(), rows.end(), [](const RemoteRow &r) { return r.name == "d "; });
    ASSERT_NE(row, rows.end());
    // The row's id is its full path, and it has to reach the server unchanged. Trimming it
    // anywhere on the way would open the neighbouring folder.
    model->go(row->id);
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("d "); }));
    ASSERT_EQ(model->rows().size(), 1);
    // Both folders hold one file, so the count alone proves nothing; the file's name tells which
    // of the two was listed.
    EXPECT_EQ(model->rows().first().name, "in-blank.jpg");
}

TEST_F(Browser, WithoutAStartFolderItShowsHome) {
    model->load();
    ASSERT_TRUE(loaded());
    // The home folder depends on the account running the test server, so the test asks for some
    // path and no error rather than for a fixed value.
    EXPECT_TRUE(model->path().has_value());
    EXPECT_EQ(model->error(), std::nullopt);
}

TEST_F(Browser, AFailedLoginShowsTheSessionError) {
    // Works on a copy of the target with a port where the test's server does not listen. The
    // fixture's own model is left alone.
    SSHTarget closed = target();
    closed.port = 1;
    RemoteFolderBrowserModel refused(closed, std::nullopt);
    refused.load();
    ASSERT_TRUE(waitUntil([&] { return !refused.isLoading(); }));
    ASSERT_TRUE(refused.error().has_value());
    // The path is set by a successful listing, so after a failed login there is an error and still
    // no folder.
    EXPECT_FALSE(refused.path().has_value());
}

TEST_F(Browser, TheViewChoosesFoldersAndOpensThemOnDoubleClick) {
    // The second argument is the look-only switch; false gives the view that can choose and create
    // folders.
    RemoteFolderBrowser view(*model, false);
    view.resize(700, 400);
    // Before the first listing there is no path: the label shows an ellipsis in its place, and
    // both buttons are off because they act on the current folder.
    EXPECT_EQ(view.placeLabel()->toolTip(), "Test Mac: …");
    EXPECT_FALSE(view.upButton()->isEnabled());
    EXPECT_FALSE(view.newFolderButton()->isEnabled());
    model->load([this](auto &, const QString &) { return std::optional<QString>(station); });
    ASSERT_TRUE(loaded());
    EXPECT_EQ(view.placeLabel()->toolTip(), "Test Mac: " + station);
    EXPECT_EQ(view.upButton()->property("symbol"), "chevron.up");
    EXPECT_TRUE(view.newFolderButton()->isEnabled());
    // An order by character code would put "Banana" and "Pictures.app" first. Without regard to
    // case "photo.jpg" comes before "Pictures.app", because h precedes i.
    EXPECT_EQ(columnTexts(view.table()),
              (QStringList{"apple", "Banana", "cherry", "photo.jpg", "Pictures.app"}))
        << "names sort without regard to case";
    EXPECT_EQ(itemNamed(view.table(), "Pictures.app")->data(0, RemoteFolderBrowser::symbolRole),
              "shippingbox");
    EXPECT_EQ(itemNamed(view.table(), "Pictures.app")->text(RemoteFolderBrowser::sizeColumn), "--");

    std::optional<QString> chosen;
    // The signal carries the chosen folder's path or nothing. The check below reads it straight
    // after setCurrentItem, so it has to be emitted within that call and not queued.
    QObject::connect(&view, &RemoteFolderBrowser::selectionChanged, [&](const auto &id) { chosen = id; });
    view.table()->setCurrentItem(itemNamed(view.table(), "cherry"));
    EXPECT_EQ(chosen, onStation("cherry"));
    view.table()->setCurrentItem(itemNamed(view.table(), "photo.jpg"));
    // A folder was chosen just before, so an empty selection shows that moving to a file takes the
    // earlier choice back and doesn't just ignore the click.
    EXPECT_EQ(view.selection(), std::nullopt) << "a file clears the choice";
    view.table()->setCurrentItem(itemNamed(view.table(), "Pictures.app"));
    EXPECT_EQ(view.selection(), std::nullopt) << "a package cannot be chosen";

    view.open(itemNamed(view.table(), "Pictures.app"));
    view.open(itemNamed(view.table(), "photo.jpg"));
    EXPECT_EQ(model->path(), station) << "files and packages do not open";
    view.open(itemNamed(view.table(), "cherry"));
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("cherry"); }));
    EXPECT_EQ(columnTexts(view.table()), QStringList{"inner"});
    EXPECT_TRUE(view.upButton()->isEnabled());

    // Sorting is set before going up, to see that it survives a new listing. By kind "APP package"
    // precedes "Folder" and "JPG file", while by name "apple" would be first.
    view.table()->sortByColumn(RemoteFolderBrowser::kindColumn, Qt::AscendingOrder);
    view.upButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model->path() == station; }));
    EXPECT_EQ(columnTexts(view.table(), RemoteFolderBrowser::kindColumn).first(), "APP package");

    // New folder: an empty name creates nothing, a name creates and opens the folder.
    view.promptNewFolder();
    ASSERT_NE(view.prompt(), nullptr);
    view.prompt()->createButton()->click();
    // Confirming closes the prompt even when the name is empty, so the next promptNewFolder()
    // opens a fresh one. That is why prompt() is asked for again below and no pointer is kept.
    EXPECT_EQ(view.prompt(), nullptr);
    view.promptNewFolder();
    view.prompt()->nameField()->setText("Shoot 7");
    view.prompt()->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("Shoot 7"); }));
}

// In a narrow sheet (800×600 at a scale of 1.5) the listing's columns share the width: nothing scrolls
// sideways and every heading is whole; the names take what is left.
TEST_F(Browser, ANarrowBrowserShowsEveryColumnWithoutScrollingSideways) {
    // The second width is the same size as in the test above. The view is made anew in each round,
    // while the model is shared and simply loads again.
    for (const int width : {460, 700}) {
        SCOPED_TRACE(width);
        RemoteFolderBrowser view(*model, false);
        view.resize(width, 300);
        view.show();
        model->load([this](auto &, const QString &) { return std::optional<QString>(station); });
        ASSERT_TRUE(loaded());
        // The rows have arrived by now, but the layout they cause may still be queued; the column
        // widths are measured after it has run.
        QCoreApplication::processEvents();
        QTreeWidget *table = view.table();
        // The header's length is the sum of all column widths. Staying within the viewport means
        // that no column is cut off at the right edge.
        EXPECT_LE(table->header()->length(), table->viewport()->width());
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        const QFontMetrics metrics(table->header()->font());
        // Column 0 holds the names and gives way to the others, so it is left out here and has its
        // own minimum of 60 below. The others need their heading's text plus 16 pixels of room.
        for (int column = 1; column < table->columnCount(); ++column)
            EXPECT_GE(table->header()->sectionSize(column),
                      metrics.horizontalAdvance(table->headerItem()->text(column)) + 16)
                << table->headerItem()->text(column).toStdString();
        EXPECT_GE(table->header()->sectionSize(0), 60);
    }
}

TEST_F(Browser, LookOnlyHasNoNewFolderAndChoosesNothing) {
    RemoteFolderBrowser view(*model, true);
    // In look-only mode the button is not created at all, so code that uses newFolderButton() must
    // expect a null pointer.
    EXPECT_EQ(view.newFolderButton(), nullptr);
    EXPECT_TRUE(view.hintLabel()->text().contains("Look only — nothing here can be changed."));
    model->load([this](auto &, const QString &) { return std::optional<QString>(station); });
    ASSERT_TRUE(loaded());
    view.table()->setCurrentItem(itemNamed(view.table(), "cherry"));
    // The same click on "cherry" chooses the folder in the normal view; here the row becomes
    // current but the selection stays empty.
    EXPECT_EQ(view.selection(), std::nullopt);
    view.open(itemNamed(view.table(), "cherry"));
    ASSERT_TRUE(waitUntil([&] { return model->path() == onStation("cherry"); }))
        << "double-click still opens";
}

TEST_F(Browser, OneLookOnlyWindowPerTarget) {
    // The capture has to exist before the first window opens, because the messages are counted
    // from that point on.
    LogCapture log;
    // The key joins the user, the station's display name and the folder. "Test Mac" stands in it,
    // not the host address.
    const QString key = server.userName() + "@Test Mac:" + station;
    EXPECT_EQ(RemoteBrowseWindows::browseKey(target()), key);
    QWidget *first = RemoteBrowseWindows::openRemoteBrowseWindow(target(), "Studio");
    EXPECT_EQ(first->windowTitle(), "Studio — Test Mac (look only)");
    QWidget *again = RemoteBrowseWindows::openRemoteBrowseWindow(target(), "Studio");
    // Asking again for a target whose window is open returns that window. It also writes no second
    // "opened" line, which the next check shows by expecting exactly one message.
    EXPECT_EQ(again, first);
    EXPECT_EQ(log.messages("ui"), QStringList{"SSH browse opened at " + key + " (Studio)"});
    auto *view = first->findChild<RemoteBrowseView *>();
    ASSERT_NE(view, nullptr);
    // The window starts its own login and opens at the target's folder, with no load() call from
    // the outside.
    ASSERT_TRUE(waitUntil([&] { return view->model().path() == station; }));

    view->closeButton()->click();
    // The window leaves the registry through the event loop after the click. Opening again before
    // that could still find the old window.
    ASSERT_TRUE(waitUntil([&] { return RemoteBrowseWindows::window(key) == nullptr; }));
    EXPECT_EQ(log.messages("ui").last(), "SSH browse closed: " + key);
    QWidget *second = RemoteBrowseWindows::openRemoteBrowseWindow(target(), "Studio");
    // Counting the log lines shows that a new window was made. Comparing pointers would not, since
    // a new object may get the address of the deleted one.
    EXPECT_EQ(log.messages("ui").count("SSH browse opened at " + key + " (Studio)"), 2);
    second->close();
    // Waits for the window to be gone, so that it doesn't outlive the log capture and the
    // station's fixture.
    ASSERT_TRUE(waitUntil([&] { return RemoteBrowseWindows::window(key) == nullptr; }));
}

// ---- the sheet ----------------------------------------------------------------------------------

// Discovery over fakes; the sheet's steps scripted or real.
class Sheet : public ::testing::Test {
protected:
    // Builds discovery over the fakes and fills in the login steps. The lambdas record what the
    // sheet asked for and answer from the fixture's fields, so a test scripts a login by setting
    // those fields before it connects.
    void SetUp() override {
        defaults =
            std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
        discovery = std::make_unique<TrevantaKit::ServerDiscovery>(browser, probe, resolver);
        // The key check takes the scripted results from the front, and with none left it succeeds.
        // A list of keyNotAccepted and ok thus means that the key is refused first and accepted
        // after it has been installed.
        steps.check = [this](const SSHTarget &target) {
            checked << target;
            const SSHStation::LoginResult result =
                checkResults.isEmpty() ? SSHStation::LoginResult::ok() : checkResults.takeFirst();
            return result;
        };
        steps.installMasterKey =
            [this](const SSHTarget &target, const QString &password,
                   const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) -> bool {
            // Recorded before anything can fail, so an attempt with a wrong password is seen by
            // the tests too.
            installed << target.user + ":" + password;
            if (askFingerprint) {
                confirmed = confirm(
                    TrevantaKit::SFTPSession::HostKeyPrompt{target.host, 22, "ssh-ed25519", "SHA256:abcdef"});
                if (!*confirmed)
                    throw TrevantaKit::TransferError::connectionFailed(target.host, 22, "not confirmed");
            }
            if (installError)
                throw TrevantaKit::TransferError::authenticationFailed(*installError);
            // True means that the station already had the key. The sheet logs this as "key was
            // already there" instead of "key added".
            return keyWasThere;
        };
        steps.confirmHostKey = [this](const SSHTarget &target,
                                      const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
            hostKeyAsked << target.host;
            // confirm() holds the login until the sheet has an answer, while the test goes on
            // pumping events and clicks a button. A no becomes an exception, which ends the login.
            confirmed = confirm(
                TrevantaKit::SFTPSession::HostKeyPrompt{target.host, 22, "ssh-ed25519", "SHA256:abcdef"});
            if (!*confirmed)
                throw TrevantaKit::TransferError::connectionFailed(target.host, 22, "not confirmed");
        };
        // Hosts count as known by default, so the fingerprint question doesn't come up. Tests
        // about that question replace this step before they call makeSheet().
        steps.isKnownHost = [](const QString &, std::optional<qint64>) { return true; };
        steps.forgetHost = [this](const QString &host, std::optional<qint64>) { forgotten << host; };
        steps.makeBrowser = [](const SSHTarget &target) {
            return std::make_unique<RemoteFolderBrowserModel>(target, std::nullopt);
        };
    }
    // Makes a station appear and waits until discovery has resolved its host name. A failed wait
    // returns from this helper only; the calling test goes on.
    void publish(const QString &name, const QString &host, quint16 port) {
        // The answer has to be there before the name is announced, because discovery asks the
        // resolver once it sees the name.
        resolver->script(name, ResolvedService{host, QString(), port});
        published << name;
        // publish() on the fake takes the complete list of services, not an addition. Earlier
        // stations are listed again so that they don't vanish when a second one is added.
        QList<FoundService> list;
        for (const QString &n : published)
            list.append({n, "_ssh._tcp", "local."});
        browser.publish("_ssh._tcp", list);
        ASSERT_TRUE(waitUntil([&] {
            for (const auto &server : discovery->servers())
                if (server.id == name && server.hostname)
                    return true;
            return false;
        }));
    }
    // Hands the fixture's steps, defaults and discovery to a new sheet and shows it. Showing
    // matters: discovery scans while the sheet is visible.
    std::unique_ptr<SSHStationSheet> makeSheet(const FolderSlot &current = FolderSlot()) {
        auto sheet = std::make_unique<SSHStationSheet>(
            "New source", current, [this](const FolderSlot &slot) { chosen = slot; }, *discovery, defaults,
            steps);
        sheet->show();
        return sheet;
    }
    void toLogin(SSHStationSheet &sheet, const QString &name = "Studio Mac") {
        // Needs at least one row. The first row is picked to begin with and stays picked if no row
        // bears the name, so a misspelt name leads to the wrong station, not to an error here.
        sheet.serverList()->setCurrentItem(sheet.serverList()->topLevelItem(0));
        for (int i = 0; i < sheet.serverList()->topLevelItemCount(); ++i)
            if (sheet.serverList()->topLevelItem(i)->text(0) == name)
                sheet.serverList()->setCurrentItem(sheet.serverList()->topLevelItem(i));
        sheet.nextButton()->click();
        ASSERT_EQ(sheet.model().step(), Step::login);
    }
    void type(QLineEdit *field, const QString &text) {
        // Real key events are sent, so the field reacts as it does to a person typing; setText()
        // would not emit textEdited.
        field->clear();
        QTest::keyClicks(field, text);
    }

    TempHome home;
    // Declared ahead of discovery, which is built over it. Members are destroyed in reverse order,
    // so the fake browser is still there while discovery shuts down.
    FakeServiceBrowser browser;
    std::shared_ptr<FakePortProbe> probe = std::make_shared<FakePortProbe>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    std::unique_ptr<TrevantaKit::ServerDiscovery> discovery;
    std::shared_ptr<UserDefaults> defaults;
    SSHStationSheetModel::LoginSteps steps;
    // Names announced so far. Tests that build several sheets look here to publish the station
    // once, since discovery outlives the single sheet.
    QStringList published;

    // The results are used up in order, one per key check. Tests that loop set the list anew in
    // each round, because a login that ends early leaves entries behind.
    QList<SSHStation::LoginResult> checkResults;
    QList<SSHTarget> checked;
    // Entries have the form "user:password", one per attempt. An empty list shows that no password
    // was handed to the install step.
    QStringList installed;
    QStringList forgotten;
    QStringList hostKeyAsked;
    bool keyWasThere = false;
    bool askFingerprint = false;
    // Empty as long as no question was answered, which keeps "never asked" apart from "answered
    // no".
    std::optional<bool> confirmed;
    std::optional<QString> installError;
    // Filled by the sheet's callback; it stays empty when the sheet is cancelled.
    std::optional<FolderSlot> chosen;
};

TEST_F(Sheet, PickStepListsDiscoveredMacs) {
    auto sheet = makeSheet();
    EXPECT_EQ(sheet->headerLabel()->text(), "New source: a computer over SSH");
    EXPECT_EQ(sheet->steps()->currentWidget()->objectName(), "pickStep");
    // The pick and login steps use this smaller size; a successful login enlarges the sheet to 760
    // by 560 for browsing.
    EXPECT_EQ(sheet->size(), QSize(520, 470));
    EXPECT_TRUE(sheet->emptyListLabel()->isVisible());
    EXPECT_EQ(sheet->emptyListLabel()->text(),
              QStringLiteral("Looking for computers with an SSH server on…") +
                  StationLogin::notListedAdvice());
    // What the other computer needs: its SSH server running, and announced by Avahi.
    EXPECT_TRUE(sheet->emptyListLabel()->text().contains(StationLogin::announceCommand()));
    EXPECT_TRUE(sheet->emptyListLabel()->text().contains("its SSH server must run"));
    // However the sheet wraps the advice, it never breaks a line inside one of the command's paths.
    for (const QString &line : LabelLines::brokenInsideAWord(sheet->emptyListLabel()))
        EXPECT_FALSE(line.endsWith(QLatin1Char('/'))) << "broken inside a path: " << line.toStdString();
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    EXPECT_TRUE(discovery->isScanning()) << "discovery runs while the sheet is shown";

    publish("Studio Mac", "studio.local", 22);
    // The advice and the list take turns: the text goes away as soon as there is a station to
    // show.
    EXPECT_FALSE(sheet->emptyListLabel()->isVisible());
    ASSERT_EQ(sheet->serverList()->topLevelItemCount(), 1);
    EXPECT_EQ(sheet->serverList()->topLevelItem(0)->text(0), "Studio Mac");
    EXPECT_EQ(sheet->serverList()->topLevelItem(0)->data(0, Qt::UserRole + 1), "desktopcomputer");
    // A new station is listed but not picked on its own, so Next stays off until the person
    // chooses a row.
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    sheet->serverList()->setCurrentItem(sheet->serverList()->topLevelItem(0));
    EXPECT_TRUE(sheet->nextButton()->isEnabled());

    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(chosen.has_value()) << "Cancel hands nothing back";
    // Hiding the sheet ends the scan, so no discovery goes on in the background after Cancel.
    EXPECT_FALSE(discovery->isScanning());
}

// A listed station's name is a row to pick, not a field: the edit key opens no editor on it.
TEST_F(Sheet, TheStationNameInTheListCannotBeEdited) {
    auto sheet = makeSheet();
    publish("Studio Mac", "studio.local", 22);
    QTreeWidget *list = sheet->serverList();
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QTreeWidgetItem *row = list->topLevelItem(0);
    list->setCurrentItem(row);
    list->setFocus();
    // F2 goes through the view's edit triggers. The direct edit() call after it passes them by and
    // depends on the item's own flags, so together they cover both ways to an editor.
    QTest::keyClick(list, Qt::Key_F2);
    list->edit(list->currentIndex());
    // The list is drawn anew whenever discovery's view of the station changes: ask for the row again.
    ASSERT_EQ(list->topLevelItemCount(), 1);
    row = list->topLevelItem(0);
    EXPECT_FALSE(list->isPersistentEditorOpen(row, 0));
    // An item view places its editors inside the viewport, so a line edit found there would be an
    // open name editor.
    EXPECT_TRUE(list->viewport()->findChildren<QLineEdit *>().isEmpty());
    EXPECT_EQ(row->text(0), "Studio Mac");
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Without the discovery daemon the list says so instead of looking for ever; browsing starts again by
// itself, and a Mac published once the daemon runs is listed.
TEST_F(Sheet, WithoutTheDiscoveryDaemonTheListSaysSoAndFindsAMacLater) {
    auto sheet = makeSheet();
    // Takes the daemon away after scanning has begun; the sheet has to replace the "Looking for…"
    // text that it already shows.
    browser.failForWantOfDaemon("Daemon not running");
    ASSERT_TRUE(waitUntil([&] {
        return sheet->emptyListLabel()->text().startsWith(
            "Network discovery (Avahi) isn't running on this computer.");
    }));
    // And how to start it, as the README says.
    EXPECT_TRUE(sheet->emptyListLabel()->text().endsWith("\nsudo systemctl enable --now avahi-daemon"))
        << sheet->emptyListLabel()->text().toStdString();
    EXPECT_TRUE(sheet->emptyListLabel()->isVisible());
    // Discovery keeps two browses going. Both must run again before a station is published, or the
    // announcement might reach no listener.
    ASSERT_TRUE(waitUntil([&] {
        const auto browses = browser.liveBrowses();
        return browses.size() == 2 && browses[0]->isRunning() && browses[1]->isRunning();
    })) << "browsing starts again";
    publish("Studio Mac", "studio.local", 22);
    EXPECT_FALSE(sheet->emptyListLabel()->isVisible());
    ASSERT_EQ(sheet->serverList()->topLevelItemCount(), 1);
    EXPECT_EQ(sheet->serverList()->topLevelItem(0)->text(0), "Studio Mac");
}

TEST_F(Sheet, DoubleClickGoesToTheLoginWithTheRememberedUser) {
    // Remembered users are kept as one dictionary from station name to account name, not under a
    // key per station.
    defaults->set("sshUserByStation", QVariantMap{{"Studio Mac", "ann"}});
    auto sheet = makeSheet();
    publish("Studio Mac", "studio.local", 22);
    publish("Other Station", "other.local", 2222);
    // Goes to the model directly with the station's id, which is its announced name. This picks
    // the station and moves on to the login in one call.
    sheet->model().activate("Studio Mac");
    EXPECT_EQ(sheet->model().step(), Step::login);
    EXPECT_EQ(sheet->steps()->currentWidget()->objectName(), "loginStep");
    EXPECT_EQ(sheet->loginTitle()->text(), "Log in to Studio Mac");
    EXPECT_EQ(sheet->userField()->text(), "ann");
    EXPECT_EQ(sheet->userField()->placeholderText(), "account on Studio Mac");

    sheet->backButton()->click();
    EXPECT_EQ(sheet->model().step(), Step::pick);
    sheet->model().activate("Other Station");
    // The user field is filled anew for the station at hand, so "ann" must not linger from the
    // login step shown before.
    EXPECT_EQ(sheet->userField()->text(), "") << "nothing remembered for this station";
    // An unusual port has to be kept in the target, while the standard one is left empty: 2222
    // stays 2222 and 22 becomes nullopt.
    EXPECT_EQ(sheet->model().target("")->port, 2222);
    sheet->backButton()->click();
    sheet->model().activate("Studio Mac");
    EXPECT_EQ(sheet->model().target("")->port, std::nullopt) << "port 22 is left out";

    type(sheet->userField(), "   ");
    // Blanks alone are no user name. The name is judged after trimming, so "  bob\t" counts and
    // three spaces don't.
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    type(sheet->userField(), "  bob\t");
    EXPECT_TRUE(sheet->connectButton()->isEnabled());

    // A bad remembered value is no dictionary of texts.
    defaults->set("sshUserByStation", QVariantMap{{"Studio Mac", 7}});
    // QVariant would readily turn the number 7 into the text "7". The empty answer shows that the
    // type of the stored value is checked.
    EXPECT_EQ(sheet->model().rememberedUser("Studio Mac"), "");
}

TEST_F(Sheet, KeyNotAcceptedWithoutAPasswordAsksForItOnce) {
    checkResults = {SSHStation::LoginResult::keyNotAccepted()};
    auto sheet = makeSheet();
    publish("Studio Mac", "studio.local", 22);
    toLogin(*sheet);
    type(sheet->userField(), "ann");
    sheet->connectButton()->click();
    // The click sets the busy state before it returns, without the event loop. That closes the gap
    // in which a second click could start another login.
    EXPECT_TRUE(sheet->model().isBusy());
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().isBusy(); }));
    EXPECT_EQ(
        sheet->messageLabel()->text(),
        QStringLiteral(
            "Studio Mac doesn’t know the backup computer’s key yet — type the password for “ann” once."));
    // Without a password there is nothing to install the key with, so the login stops after a
    // single check and asks for one.
    EXPECT_TRUE(installed.isEmpty());
    EXPECT_EQ(sheet->model().step(), Step::login);
}

TEST_F(Sheet, TheBrowseStepStaysInsideANarrowWindow) {
    // The main window may be as narrow as 660; the browse step's sheet must not stand out of it.
    QWidget window;
    window.resize(660, 520);
    window.show();
    // Built by hand because makeSheet() gives no parent. It is declared after the window and so
    // destroyed before it; the other way round the window would delete its child and the
    // unique_ptr would delete it again.
    auto sheet = std::make_unique<SSHStationSheet>(
        "New source", FolderSlot(), [this](const FolderSlot &slot) { chosen = slot; }, *discovery, defaults,
        steps, &window);
    sheet->show();
    checkResults = {SSHStation::LoginResult::keyNotAccepted(), SSHStation::LoginResult::ok()};
    publish("Studio Mac", "127.0.0.1", 1);
    toLogin(*sheet);
    type(sheet->userField(), "ann");
    type(sheet->passwordField(), "pw");
    // Return in the password field does the same as the Connect button.
    QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().isBusy(); }));
    ASSERT_EQ(sheet->model().step(), Step::browse);
    // The browse step would like to be 760 wide, but the parent has 660, so the sheet has to
    // settle for the window's size.
    EXPECT_LE(sheet->width(), window.width());
    EXPECT_LE(sheet->height(), window.height());
    EXPECT_GT(sheet->width(), 520) << "still wider than the login step where the window allows";
}

TEST_F(Sheet, ThePasswordInstallsTheKeyOnce) {
    struct Case {
        std::optional<QString> installError;
        bool keyWasThere;
        // What the key check answers after the key was installed. In the wrong-password case the
        // login ends before this second check and the value isn't used.
        SSHStation::LoginResult second;
        // Empty when the login is expected to succeed and move on to browsing; otherwise the text
        // shown while the sheet stays at the login step.
        std::optional<QString> message;
        QString note;
    };
    const Case cases[] = {
        {std::nullopt, false, SSHStation::LoginResult::ok(), std::nullopt, "key added"},
        {std::nullopt, true, SSHStation::LoginResult::ok(), std::nullopt, "key was already there"},
        {QString("wrong password"), false, SSHStation::LoginResult::ok(),
         QStringLiteral(
             "Couldn’t log in as “ann” with that password: Authentication failed — wrong password"),
         ""},
        {std::nullopt, false, SSHStation::LoginResult::unreachable("gone"),
         QStringLiteral("The key was added, but a key login still fails: station not reachable (gone)"), ""},
    };
    // Each round makes a new sheet over the same discovery. The four cases cover a key newly
    // added, a key already there, a refused password, and a key that still fails after it was
    // added.
    for (const Case &c : cases) {
        checkResults = {SSHStation::LoginResult::keyNotAccepted(), c.second};
        installError = c.installError;
        keyWasThere = c.keyWasThere;
        installed.clear();
        LogCapture log;
        auto sheet = makeSheet();
        // Discovery still knows the station from the first round, and a new sheet lists it as soon
        // as it is shown.
        if (published.isEmpty())
            publish("Studio Mac", "127.0.0.1", 1);
        toLogin(*sheet);
        type(sheet->userField(), " ann ");
        type(sheet->passwordField(), " pw with spaces ");
        QTest::keyClick(sheet->passwordField(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !sheet->model().isBusy(); }));
        // Blanks around a user name are slips and are cut off, but a password may contain them, so
        // " pw with spaces " has to arrive unchanged.
        EXPECT_EQ(installed, QStringList{"ann: pw with spaces "}) << "user trimmed, password as typed";
        if (c.message) {
            EXPECT_EQ(sheet->messageLabel()->text(), *c.message);
            EXPECT_EQ(sheet->model().step(), Step::login);
            // The description of the kit's error; compare loosely where its lead may differ.
        } else {
            EXPECT_FALSE(sheet->messageLabel()->isVisible());
            EXPECT_EQ(sheet->model().step(), Step::browse);
            // Once the key works the password is no longer needed, and the model drops it.
            EXPECT_EQ(sheet->model().password(), "");
            // The user is remembered under the station's name, in trimmed form, after a login that
            // worked.
            EXPECT_EQ(sheet->model().rememberedUser("Studio Mac"), "ann");
            EXPECT_TRUE(log.contains(LogLevel::info, "ann@127.0.0.1: " + c.note));
            EXPECT_EQ(sheet->size(), QSize(760, 560));
        }
    }
}

TEST_F(Sheet, ANewStationsFingerprintIsShownAndNeedsAYes) {
    // The refusal comes first. It leaves both scripted check results unused, and the list is set
    // again for the second round.
    for (const bool trust : {false, true}) {
        checkResults = {SSHStation::LoginResult::keyNotAccepted(), SSHStation::LoginResult::ok()};
        // Cleared so that the second round can't pass on the first round's answer.
        confirmed.reset();
        forgotten.clear();
        checked.clear();
        installed.clear();
        steps.isKnownHost = [](const QString &, std::optional<qint64>) { return false; };
        auto sheet = makeSheet();
        if (published.isEmpty())
            publish("Studio Mac", "127.0.0.1", 1);
        toLogin(*sheet);
        type(sheet->userField(), "ann");
        type(sheet->passwordField(), "pw");
        sheet->connectButton()->click();
        // The box shows while the confirmHostKey step is still waiting inside confirm(), so the
        // checks below see the login halted at the question.
        ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
        EXPECT_TRUE(sheet->hostKeyBox()->newKey()->text().contains("SHA256:abcdef"));
        EXPECT_FALSE(sheet->connectButton()->isEnabled());
        // The question comes before any login: nothing has checked the key login or sent the password.
        EXPECT_TRUE(checked.isEmpty());
        EXPECT_TRUE(installed.isEmpty());
        EXPECT_TRUE(forgotten.isEmpty()) << "nothing was recorded that would need forgetting";
        (trust ? sheet->hostKeyBox()->trustButton() : sheet->hostKeyBox()->distrustButton())->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet->model().isBusy(); }));
        // The button's answer has to come back as the return value of confirm(), unchanged in
        // either direction.
        EXPECT_EQ(confirmed, trust);
        EXPECT_EQ(installed.isEmpty(), !trust) << "the password goes only after a yes";
        EXPECT_FALSE(sheet->hostKeyBox()->isVisible());
        EXPECT_EQ(sheet->model().step(), trust ? Step::browse : Step::login);
    }
}

// The person compares the fingerprints character by character: at the sheet's own width, with the
// desktop's fonts and with larger ones, every character of both real fingerprints (also one with no
// "/" to break a line at) and the warning to its last words are shown, nothing lying over them.
TEST_F(Sheet, HostKeyFingerprintsWholeAndTheWarningToItsLastWords) {
    QTemporaryDir keys;
    const auto prints = RealFingerprints::make(keys.path());
    ASSERT_TRUE(prints) << "ssh-keygen made no keys";
    // The fingerprints with and without a slash change places between the old and the new line,
    // since either of them may be the one that is hard to wrap.
    const HostKeyBoxCase cases[] = {
        {"changed key", true, prints->withSlash, prints->withoutSlash, 0, 0},
        {"changed key, the other way round", true, prints->withoutSlash, prints->withSlash, 0, 0},
        {"changed key, large fonts", true, prints->withoutSlash, prints->withSlash, 11, 20},
        {"new key, large fonts", false, QString(), prints->withoutSlash, 12, 26},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const TrevantaKit::SFTPSession::HostKeyPrompt prompt = c.prompt(QStringLiteral("127.0.0.1"));
        checkResults = {SSHStation::LoginResult::keyNotAccepted()};
        steps.isKnownHost = [](const QString &, std::optional<qint64>) { return false; };
        // The prompt is captured by value: the step is kept in the fixture and outlives this
        // round's local variable. It throws whatever the answer is, so a round ends at the login
        // step.
        steps.confirmHostKey = [this, prompt](const SSHTarget &target,
                                              const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
            confirmed = confirm(prompt);
            throw TrevantaKit::TransferError::connectionFailed(target.host, 22, "not confirmed");
        };
        auto sheet = makeSheet();
        if (published.isEmpty())
            publish("Studio Mac", "127.0.0.1", 1);
        // Fonts are set before the width is noted below, so any change of size they cause isn't
        // mistaken for one caused by the question.
        c.applyFonts(sheet.get(), sheet->hostKeyBox());
        toLogin(*sheet);
        const int width = sheet->width();
        type(sheet->userField(), "ann");
        type(sheet->passwordField(), "pw");
        sheet->connectButton()->click();
        ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
        // Showing the box triggers more layout work, and the positions are measured after that has
        // come to rest.
        EventLoopWait::settle(5);
        HostKeyBox *box = sheet->hostKeyBox();
        EXPECT_EQ(sheet->width(), width) << "the sheet keeps its width";
        c.expectWhole(box);
        // The login still waits for an answer. Giving one, and waiting for it to finish, lets the
        // round's sheet go away with no login running.
        box->distrustButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !sheet->model().isBusy(); }));
    }
}

TEST_F(Sheet, ClosingTheSheetRefusesTheWaitingQuestionAndEveryLaterOne) {
    checkResults = {SSHStation::LoginResult::keyNotAccepted()};
    steps.isKnownHost = [](const QString &, std::optional<qint64>) { return false; };
    // Both start as true, so a false at the end can only have come from confirm().
    std::atomic<bool> firstTrusted{true};
    std::atomic<bool> secondTrusted{true};
    std::atomic<bool> asked{false};
    // The step writes to the test's local variables through references. The test must therefore
    // not end before "asked" is set, which happens after both answers are in.
    steps.confirmHostKey = [&](const SSHTarget &target,
                               const TrevantaKit::SFTPSession::HostKeyConfirmation &confirm) {
        const TrevantaKit::SFTPSession::HostKeyPrompt prompt{target.host, 22, "ssh-ed25519", "SHA256:abcdef"};
        firstTrusted = confirm(prompt);
        // The second question stands for one that comes up when the sheet is already closed: it
        // has to be refused by itself, with no box to click.
        secondTrusted = confirm(prompt);
        asked = true;
        throw TrevantaKit::TransferError::connectionFailed(target.host, 22, "not confirmed");
    };
    auto sheet = makeSheet();
    publish("Studio Mac", "127.0.0.1", 1);
    toLogin(*sheet);
    type(sheet->userField(), "ann");
    type(sheet->passwordField(), "pw");
    sheet->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet->hostKeyBox()->isVisible(); }));
    sheet->cancelButton()->click();
    // Nobody can answer once the sheet is gone: no question of that login may wait for one.
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
    EXPECT_FALSE(firstTrusted);
    EXPECT_FALSE(secondTrusted);
    // The refused question is also cleared from the model, so nothing is left there for a later
    // answer.
    EXPECT_FALSE(sheet->model().pendingHostKey().has_value());
}

TEST_F(Sheet, OtherLoginFailuresShowTheirMessage) {
    // (A changed host key is no such failure: the sheet asks about it, see HostKeyTests.)
    const auto refused =
        SSHStation::LoginResult::unreachable("ssh: connect to host studio.local: Connection refused");
    // Not reaching the station is a different outcome from a refused key. Though a password has
    // been typed, the sheet doesn't try to install the key and shows the result's own message.
    checkResults = {refused};
    auto sheet = makeSheet();
    publish("Studio Mac", "studio.local", 22);
    toLogin(*sheet);
    type(sheet->userField(), "ann");
    type(sheet->passwordField(), "pw");
    sheet->connectButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet->model().isBusy(); }));
    EXPECT_EQ(sheet->messageLabel()->text(), refused.message());
    EXPECT_TRUE(installed.isEmpty());
}

// The whole sheet against a real station.
class RealSheet : public StationFixture {
protected:
    // Unlike the Sheet fixture this one scripts no login steps, so keys, host key records and
    // listings are the real ones. Only discovery is faked, and it points at the test's server.
    void SetUp() override {
        StationFixture::SetUp();
        if (IsSkipped())
            return;
        defaults =
            std::make_shared<UserDefaults>("com.orlenza.Kestrune", std::make_shared<MemoryDefaultsStorage>());
        discovery = std::make_unique<TrevantaKit::ServerDiscovery>(browser, probe, resolver);
        resolver->script("Test Mac", ResolvedService{server.host(), QString(), server.port()});
        QDir().mkpath(onStation("Shoot 1"));
        QDir().mkpath(onStation("Shoot 2"));
    }
    void TearDown() override {
        // The shared address lookup belongs to the whole process. Resetting it keeps a later test
        // from resolving names through this fixture's fake resolver.
        TrevantaKit::StationAddresses::setShared(nullptr);
        StationFixture::TearDown();
    }
    // Waits for the browse step, trusting the host key question of a new station on the way.
    static bool browseAfterTrusting(SSHStationSheet &sheet) {
        // The question is answered from inside the wait, because the login can't go on without it
        // and there is none for a known host. The last condition waits for the first listing, not
        // just for the change of step.
        return waitUntil([&] {
            if (sheet.model().pendingHostKey())
                sheet.model().answerHostKey(true);
            return sheet.model().step() == Step::browse && sheet.browser() &&
                   sheet.model().browser()->path().has_value();
        });
    }
    void publishStation() {
        browser.publish("_ssh._tcp", {{"Test Mac", "_ssh._tcp", "local."}});
        ASSERT_TRUE(waitUntil([&] {
            return !discovery->servers().isEmpty() && discovery->servers().first().hostname.has_value();
        }));
    }

    AmpleSSHTimeLimits ample;
    FakeServiceBrowser browser;
    std::shared_ptr<FakePortProbe> probe = std::make_shared<FakePortProbe>();
    std::shared_ptr<FakeServiceResolver> resolver = std::make_shared<FakeServiceResolver>();
    std::unique_ptr<TrevantaKit::ServerDiscovery> discovery;
    std::shared_ptr<UserDefaults> defaults;
};

TEST_F(RealSheet, PickLogInBrowseAndChoose) {
    FolderSlot current;
    current.kind = FolderSlot::Kind::ssh;
    // A value that differs from the default on purpose, to see that the sheet carries it over into
    // the new slot.
    current.enabled = false;
    current.ssh = target();
    std::optional<FolderSlot> chosen;
    SSHStationSheet sheet(
        "Studio", current, [&](const FolderSlot &slot) { chosen = slot; }, *discovery, defaults);
    sheet.show();
    publishStation();
    sheet.model().activate("Test Mac");
    // Setting text from code doesn't count as editing, so the user is also given to the model
    // directly.
    sheet.userField()->setText(server.userName());
    sheet.model().setUser(server.userName());
    LogCapture log;
    sheet.connectButton()->click();
    ASSERT_TRUE(browseAfterTrusting(sheet)) << sheet.messageLabel()->text().toStdString();
    EXPECT_EQ(sheet.model().browser()->path(), station) << "the slot's own folder on the same host";
    EXPECT_TRUE(log.contains(LogLevel::info, server.userName() + "@127.0.0.1: key login works"));
    // With no row selected the choice is the open folder itself, so the button carries its name.
    // Selecting "Shoot 2" below changes both the choice and the text.
    EXPECT_EQ(sheet.chooseButton()->text(), QStringLiteral("Choose “Station Photos”"));
    EXPECT_TRUE(sheet.chooseButton()->isEnabled());

    sheet.browser()->table()->setCurrentItem(itemNamed(sheet.browser()->table(), "Shoot 2"));
    EXPECT_EQ(sheet.chooseButton()->text(), QStringLiteral("Choose “Shoot 2”"));
    sheet.chooseButton()->click();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->kind, FolderSlot::Kind::ssh);
    EXPECT_FALSE(chosen->enabled) << "keeps the enabled flag of the slot being changed";
    // The fields that belong to other kinds of slot have to stay empty, so that the result is
    // described by its ssh part alone.
    EXPECT_EQ(chosen->id, std::nullopt);
    EXPECT_EQ(chosen->subfolder, std::nullopt);
    EXPECT_EQ(chosen->path, std::nullopt);
    ASSERT_TRUE(chosen->ssh.has_value());
    // The address and the port are kept for connecting, the announced name for display. The path
    // is the selected row's, not the folder that was open.
    EXPECT_EQ(*chosen->ssh, (SSHTarget{server.userName(), server.host(), qint64(server.port()), "Test Mac",
                                       onStation("Shoot 2")}));
    EXPECT_TRUE(log.contains(LogLevel::info,
                             "picked SSH " + server.userName() + "@Test Mac:" + onStation("Shoot 2")));
    EXPECT_FALSE(sheet.isVisible());
}

// Without multicast DNS in the system's resolver a discovered ".local" name leads nowhere: the sheet
// reaches the station through the discovery daemon's resolution of the name, stores the name, and
// the host key is recorded under the name that later logins resolve again.
TEST_F(RealSheet, AStationWhoseNameOnlyDiscoveryResolvesIsStoredByName) {
    // Lets the real login ask the fake resolver for ".local" names. TearDown takes it out again.
    TrevantaKit::StationAddresses::setShared(std::make_shared<TrevantaKit::StationAddresses>(resolver));
    QFile::remove(SSHKey::knownHostsURL());
    std::optional<FolderSlot> chosen;
    SSHStationSheet sheet(
        "Studio", FolderSlot(), [&](const FolderSlot &slot) { chosen = slot; }, *discovery, defaults);
    sheet.show();
    // The scripted answer holds both a name that ends in a dot and an address. The dot is dropped
    // before the name is stored, and the address serves for the connection alone.
    resolver->script("Unresolved Station",
                     ResolvedService{"kestrune-unresolvable.local.", "127.0.0.1", server.port()});
    browser.publish("_ssh._tcp", {{"Unresolved Station", "_ssh._tcp", "local."}});
    ASSERT_TRUE(waitUntil([&] {
        return !discovery->servers().isEmpty() && discovery->servers().first().hostname.has_value();
    }));
    const TrevantaKit::DiscoveredServer found = discovery->servers().first();
    EXPECT_EQ(found.hostname, QStringLiteral("kestrune-unresolvable.local"));
    EXPECT_EQ(found.connectHost(), QStringLiteral("kestrune-unresolvable.local"));
    ASSERT_TRUE(waitUntil([&] { return !probe->calls().isEmpty(); }));
    EXPECT_EQ(probe->calls().first().host, QStringLiteral("127.0.0.1")) << "the knock goes to the address";

    sheet.model().activate("Unresolved Station");
    sheet.model().setUser(server.userName());
    sheet.connectButton()->click();
    ASSERT_TRUE(browseAfterTrusting(sheet)) << sheet.messageLabel()->text().toStdString();
    EXPECT_TRUE(SSHKey::isKnownHost(QStringLiteral("kestrune-unresolvable.local"), server.port()));
    // A record under the address would be no use to later logins, which look the station up by
    // name.
    EXPECT_FALSE(SSHKey::isKnownHost(QStringLiteral("127.0.0.1"), server.port()));
    // No row is selected, so this chooses the folder the browser opened at.
    sheet.chooseButton()->click();
    ASSERT_TRUE(chosen.has_value() && chosen->ssh.has_value());
    EXPECT_EQ(chosen->ssh->host, QStringLiteral("kestrune-unresolvable.local"));
    EXPECT_EQ(chosen->ssh->displayName, QStringLiteral("Unresolved Station"));
}

TEST_F(RealSheet, ANewStationThatRefusesTheKeyIsNotRecordedUnconfirmed) {
    // A fresh known-hosts file and a master key the station doesn't know.
    QFile::remove(SSHKey::knownHostsURL());
    QFile::remove(SSHKey::masterKeyURL());
    QFile::remove(SSHKey::masterPublicKeyURL());
    SSHStationSheet sheet(
        "Studio", FolderSlot(), [](const FolderSlot &) {}, *discovery, defaults);
    sheet.show();
    publishStation();
    sheet.model().activate("Test Mac");
    sheet.model().setUser(server.userName());
    sheet.connectButton()->click();
    // The fingerprint comes first; nothing is recorded until the answer.
    ASSERT_TRUE(
        waitUntil([&] { return sheet.model().pendingHostKey().has_value() || !sheet.model().isBusy(); }));
    ASSERT_TRUE(sheet.model().pendingHostKey().has_value()) << sheet.messageLabel()->text().toStdString();
    // Checked while the question is still open: showing a fingerprint must not write it to the
    // known hosts.
    EXPECT_FALSE(SSHKey::isKnownHost(server.host(), server.port()));
    sheet.model().answerHostKey(true);
    ASSERT_TRUE(waitUntil([&] { return !sheet.model().isBusy(); }));
    // The yes settles the host key and nothing more. The login goes on, the station refuses the
    // new master key, and with no password given the sheet asks for one.
    EXPECT_TRUE(sheet.messageLabel()->text().contains("doesn’t know the backup computer’s key yet"))
        << sheet.messageLabel()->text().toStdString();
    EXPECT_TRUE(SSHKey::isKnownHost(server.host(), server.port())) << "recorded on the person's yes";
}

} // namespace

// At any width that holds the command's longer line, whatever the font, no line of the advice breaks
// inside one of the command's paths.
TEST(StationLoginAdvice, TheAnnounceCommandIsNeverBrokenInsideAPath) {
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    // The longer of the command's lines sets the narrowest width tested. Below it a break inside a
    // path could not be avoided.
    qreal longest = 0;
    for (const QString &line : StationLogin::announceCommand().split(QLatin1Char('\n')))
        longest = std::max(longest, metrics.horizontalAdvance(line));
    // simplified() turns the line break into a blank, and then the continuation backslash with its
    // blank is removed. What remains is the command as one line, whose width plus 40 is the upper
    // end of the range.
    const QString oneLine = StationLogin::announceCommand().simplified().remove(QStringLiteral("\\ "));
    const qreal widest = metrics.horizontalAdvance(oneLine) + 40;
    int widths = 0;
    // Goes up in steps of 3 pixels, because a bad break may show at a few widths only. The limit
    // of 400 rounds keeps a very large font from making the test endless.
    for (qreal width = std::ceil(longest) + 2; width <= widest && widths < 400; width += 3, ++widths) {
        for (const QString &line :
             LabelLines::brokenInsideAWord(StationLogin::notListedAdvice(), font, width))
            EXPECT_FALSE(line.endsWith(QLatin1Char('/'))) << width << " px: " << line.toStdString();
    }
    // Guards against a range so small that the loop checks next to nothing and passes for that
    // reason.
    EXPECT_GT(widths, 10);
}

// Copied into a shell on the other computer, the command's two lines are one command with its two
// paths.
TEST(StationLoginAdvice, TheAnnounceCommandIsOneShellCommandWithBothPaths) {
    QString command = StationLogin::announceCommand();
    ASSERT_TRUE(command.startsWith(QStringLiteral("sudo cp ")));
    // Swaps the seven characters of "sudo cp" for a printf that prints its arguments one per line.
    // The rest of the text is kept exactly, so the shell reads the same continuation and paths but
    // copies nothing.
    command.replace(0, 7, QStringLiteral("printf '%s\\n'"));
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    ASSERT_TRUE(shell.waitForFinished(30000));
    // If the line break were not escaped, the shell would take the second line as a command of its
    // own and fail to run it.
    EXPECT_EQ(shell.exitCode(), 0);
    // Two lines of output mean exactly two arguments. A path split by a stray blank would give a
    // third line.
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()),
              QStringLiteral("/usr/share/doc/avahi-daemon/examples/ssh.service\n/etc/avahi/services/\n"));
}
