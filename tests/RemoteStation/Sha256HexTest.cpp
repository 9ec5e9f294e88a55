// The SHA-256 each place spells in lower-case hex, against known digests: the station's sums of a file, the
// sending station's own sum of its copy, a station folder's record name and the record's checksums. Another
// spelling, or a file read short or past a buffer's end, would make stations disagree about the same bytes.
#include "Copy/Fd.h"
#include "Copy/Sha256.h"
#include "Copy/StationFolderDisk.h"
#include "ReceiveTool/StationFolderSums.h"
#include "ReceiveTool/WritersRecordFormat.h"
#include "RemoteStation/SendFolderTree.h"

#include "TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

struct KnownDigest {
    const char *name;
    std::string bytes;
    std::string hex;
};

const std::vector<KnownDigest> &knownDigests() {
    static const std::vector<KnownDigest> digests{
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // More than three of the readers' buffers, and not a whole one at the end.
        {"three mebibytes and seven", std::string(3 * 1024 * 1024 + 7, 'a'),
         "7d8aedf62548b6943c912ca5192d7a2c13322cd689d7a47d4b3944b4bb2e30c6"},
    };
    return digests;
}

} // namespace

TEST(Sha256Hex, EveryPlaceSpellsTheKnownDigest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SendFolderTree tree(dir.path());
    ASSERT_TRUE(tree.isOpen());
    for (const KnownDigest &known : knownDigests()) {
        SCOPED_TRACE(known.name);
        EXPECT_EQ(Sha256::hex(Sha256::of(known.bytes)), known.hex);
        EXPECT_EQ(StationFolderDisk::recordName(known.bytes), known.hex);
        EXPECT_EQ(WritersRecordFormat::sha256Hex(known.bytes), known.hex);

        const QString rel = QString::fromUtf8(known.name) + QStringLiteral(".jpg");
        TestFiles::writeFile(dir.filePath(rel), QByteArray::fromStdString(known.bytes));
        Fd file(::open(QFile::encodeName(dir.filePath(rel)).constData(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(file.valid());
        EXPECT_EQ(StationFolderSums::sha256Hex(file.get()), known.hex);
        const std::optional<SendFolderTree::Stamp> stamp = tree.stamp(rel);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(tree.contentHash(rel, *stamp), QByteArray::fromStdString(known.hex));
    }
}

// The record's reader checks a part's sum at its end while it goes on reading the index after it: the
// digest so far neither ends nor changes what the hash goes on to take.
TEST(Sha256Hex, DigestSoFarLeavesTheHashGoingOn) {
    Sha256 hash;
    ASSERT_TRUE(hash.soFar());
    EXPECT_EQ(Sha256::hex(*hash.soFar()), knownDigests()[0].hex);
    hash.update("ab", 2);
    EXPECT_EQ(hash.soFar(), Sha256::of("ab"));
    EXPECT_EQ(hash.soFar(), Sha256::of("ab")) << "asked twice";
    hash.update("c", 1);
    EXPECT_EQ(Sha256::hex(hash.finish()), knownDigests()[1].hex);
    EXPECT_EQ(Sha256::hex(hash.finish()), knownDigests()[0].hex) << "afresh after finishing";
}
