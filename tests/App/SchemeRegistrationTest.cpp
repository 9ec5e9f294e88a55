// The desktop entries that register copies of the application for kestrune:// URLs.
#include "App/SchemeRegistration.h"

#include "Platform/DesktopEntry.h"

#include "TempHome.h"
#include "TestFiles.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class SchemeRegistrationTest : public TempHomeTest {};

TEST_F(SchemeRegistrationTest, ThisCopyInstallsThePackagedEntryPointingAtItself) {
    // The blank in the path is deliberate: unquoted, the Exec line would split there and name
    // /opt/Kestrune as the program. The entry must quote the path, and handlerProgram() must take
    // the quotes off again.
    const QString program = QStringLiteral("/opt/Kestrune 2/bin/kestrune");
    ASSERT_TRUE(SchemeRegistration::installIfMissing(program));
    const QString path = home.filePath(".local/share/applications/kestrune.desktop");
    const QString text = QString::fromUtf8(TestFiles::readFile(path));
    EXPECT_EQ(DesktopEntry::value(text, "MimeType"), std::optional<QString>("x-scheme-handler/kestrune;"));
    EXPECT_EQ(DesktopEntry::value(text, "Exec"),
              std::optional<QString>("\"/opt/Kestrune 2/bin/kestrune\" %u"));
    EXPECT_EQ(SchemeRegistration::handlerProgram(text), std::optional<QString>(program));

    // Apart from its Exec= line it is the packaged entry.
    const QString packaged = QString::fromUtf8(
        TestFiles::readFile(QStringLiteral(KESTRUNE_SOURCE_DIR "/Resources/kestrune.desktop")));
    QStringList expected = packaged.split('\n');
    QStringList written = text.split('\n');
    // The loop indexes both lists by the length of the first, so equal lengths have to be certain
    // before it runs.
    ASSERT_EQ(expected.size(), written.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        if (!expected.at(i).startsWith("Exec=")) {
            EXPECT_EQ(written.at(i), expected.at(i));
        }
    }

    // An entry the person has is never replaced.
    TestFiles::writeFile(path, "[Desktop Entry]\nName=Mine\n");
    // The entry in place does not even handle the scheme, yet the call returns false and leaves
    // its text alone: the existence of the file decides, not its contents.
    EXPECT_FALSE(SchemeRegistration::installIfMissing(program));
    EXPECT_EQ(TestFiles::readFile(path), "[Desktop Entry]\nName=Mine\n");
}

TEST_F(SchemeRegistrationTest, RegisteredCopiesComeFromEveryApplicationsFolder) {
    const QString user = home.filePath("user/applications");
    const QString system = home.filePath("system/applications");
    // Builds an entry that handles the scheme among other types, so the reader has to search the
    // MimeType list and not compare it whole. `extra` adds further lines to the same group.
    const auto entry = [](const QString &exec, const QString &extra = {}) {
        return ("[Desktop Entry]\nType=Application\nName=K\nExec=" + exec +
                "\nMimeType=text/plain;x-scheme-handler/kestrune;\n" + extra)
            .toUtf8();
    };
    TestFiles::writeFile(user + "/kestrune.desktop", entry("/home/me/kestrune %u"));
    TestFiles::writeFile(system + "/kestrune.desktop", entry("/usr/bin/kestrune %u"));
    TestFiles::writeFile(system + "/old-kestrune.desktop", entry("\"/opt/old copy/kestrune\" %u"));
    TestFiles::writeFile(system + "/hidden.desktop", entry("/opt/hidden/kestrune %u", "Hidden=true\n"));
    TestFiles::writeFile(system + "/viewer.desktop",
                         "[Desktop Entry]\nExec=/usr/bin/viewer %f\nMimeType=image/png;\n");
    // The folders are given in order of precedence. Of the five files, the system's
    // kestrune.desktop is covered by the user's, hidden.desktop is marked hidden and
    // viewer.desktop lacks the scheme, which leaves two programs, the user's first.
    EXPECT_EQ(SchemeRegistration::registeredPrograms({user, system}),
              (QStringList{"/home/me/kestrune", "/opt/old copy/kestrune"}))
        << "the user's entry hides the system's of the same name";
}

} // namespace
