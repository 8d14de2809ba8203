/*
 * Tests the file helpers: the CRC-32 of whole files, single-file zip archives checked by running
 * the unzip tool on them, and rename, remove and stream opening. The zip tests cover the
 * compression level, passwords, entry naming, deflation in many pieces, byte-identical repeat
 * runs, and failures that must leave the destination untouched. They are skipped when unzip cannot
 * be started.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <zlib.h>

#include "platform/file_utils.h"
#include "shell/file_helpers.h"
#include "testkit/process.h"
#include "testkit/temp_dir.h"

using namespace qv;
using qv::testkit::runProcess;
using qv::testkit::TempDir;

namespace {

// Only whether the process started matters, not its exit code.
bool haveUnzip() { return runProcess({"unzip", "-v"}).started; }

// Content with both repetitive and random parts, larger than one work buffer.
std::string sampleContent() {
    std::string s;
    // A fixed seed keeps the content the same on every run.
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i) s += "G1 X" + std::to_string(i) + " Y" + std::to_string(rng() % 1000) + "\n";
    for (int i = 0; i < 20000; ++i) s += static_cast<char>(rng() & 0xFF);
    return s;
}

// The names are sorted so the comparison does not depend on the order the directory is read in.
std::vector<std::string> dirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FileHelpers, Crc32OfAFile) {
    TempDir dir;
    std::vector<unsigned char> buffer;
    // Starting at 1 shows that the result replaces crc rather than continuing from it.
    unsigned long crc = 1;
    EXPECT_EQ(fileCrc32(dir.write("check.txt", "123456789"), buffer, crc), 0);
    // 0xCBF43926 is the CRC-32 of the nine digits, and an empty file gives 0.
    EXPECT_EQ(crc, 0xCBF43926ul);
    EXPECT_EQ(fileCrc32(dir.write("empty.txt", ""), buffer, crc), 0);
    EXPECT_EQ(crc, 0ul);
    // Larger than the work buffer: the pieces chain correctly (zlib's own one-shot CRC).
    const std::string big(3 * kFileWorkBufferSize + 17, 'z');
    EXPECT_EQ(fileCrc32(dir.write("big.bin", big), buffer, crc), 0);
    EXPECT_EQ(crc, ::crc32(0, reinterpret_cast<const Bytef*>(big.data()), static_cast<uInt>(big.size())));
    // A missing file returns -1 and also resets crc to 0, here from 5.
    crc = 5;
    EXPECT_EQ(fileCrc32(dir.file("missing"), buffer, crc), -1);
    EXPECT_EQ(crc, 0ul);
}

TEST(FileHelpers, ZipRoundTripWithAndWithoutPassword) {
    if (!haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    TempDir dir;
    const std::string content = sampleContent();
    const std::string src = dir.write("plate_01.gx", content);

    // Without password: an ordinary deflated entry at maximum compression.
    const std::string plain = dir.file("plain.zip");
    ASSERT_TRUE(zipSingleFile(src, plain, nullptr));
    auto listing = runProcess({"unzip", "-v", plain});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_NE(listing.output.find("Defl:X"), std::string::npos) << listing.output;  // level 9
    EXPECT_NE(listing.output.find("plate_01.gx"), std::string::npos);
    auto extracted = runProcess({"unzip", "-p", plain});
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_TRUE(extracted.output == content);
    // unzip's CRC listing agrees with fileCrc32.
    std::vector<unsigned char> buffer;
    unsigned long crc = 0;
    ASSERT_EQ(fileCrc32(src, buffer, crc), 0);
    char hex[16];
    // Eight lowercase hex digits, the form in which unzip -v prints the CRC.
    std::snprintf(hex, sizeof hex, "%08lx", crc);
    EXPECT_NE(listing.output.find(hex), std::string::npos) << hex << "\n" << listing.output;

    // With password: only that password opens it (also for an empty file).
    const std::string locked = dir.file("locked.gvz");
    const std::string password = "s3cret pass";
    // The same source and archive are rewritten first for an empty body and then for the full
    // content, so after the loop the locked archive holds the content.
    for (const std::string& body : {std::string(), content}) {
        const std::string s = dir.write("plate_01.gx", body);
        ASSERT_TRUE(zipSingleFile(s, locked, password.c_str()));
        auto right = runProcess({"unzip", "-p", "-P", password, locked});
        EXPECT_EQ(right.exitCode, 0) << right.output.substr(0, 200);
        EXPECT_TRUE(right.output == body);
        auto info = runProcess({"unzip", "-v", locked});
        EXPECT_NE(info.output.find("Defl:X"), std::string::npos) << info.output;
    }
    auto wrong = runProcess({"unzip", "-p", "-P", "wrong", locked});
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_FALSE(wrong.output == content);
    // Extracting with no password at all must fail and must not leave a copy equal to the content.
    auto none = runProcess({"unzip", "-o", "-d", dir.file("out"), locked});
    EXPECT_NE(none.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out/plate_01.gx")) &&
                 testkit::readFile(dir.file("out/plate_01.gx")) == content);
}

TEST(FileHelpers, ZipOfManyPiecesIsOneStreamAsSmallAsZlibsOwnAndTheSameEveryTime) {
    // The entry is deflated in pieces of 128 KiB, 64 at a time: sizes at and across the
    // pieces' and the batches' ends, each opened by unzip whole; the largest also with a
    // password, no larger than zlib's own one-piece level 9, and zipped twice.
    if (!haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    TempDir dir;
    // kPiece is 131072 bytes and kBatch is 64 of them, 8388608. kMost adds one piece and one byte,
    // 8519681, so the largest case runs one byte into the second piece of a second batch.
    constexpr std::size_t kPiece = 128 * 1024, kBatch = 64 * kPiece, kMost = kBatch + kPiece + 1;
    std::string block;
    std::mt19937 rng(44);
    // About one MiB of random G-code lines, repeated below under layer headers until the text
    // reaches kMost.
    while (block.size() < (1u << 20))
        block += "G1 X" + std::to_string(rng() % 300) + "." + std::to_string(rng() % 1000) + " Y" +
                 std::to_string(rng() % 300) + " E" + std::to_string(rng() % 100000) + "\n";
    std::string gcode;
    for (int n = 0; gcode.size() < kMost; ++n) gcode += ";LAYER " + std::to_string(n) + "\n" + block;
    // Each size is a prefix of the same text, and each run overwrites the same archive path.
    for (const std::size_t size : {std::size_t{1}, kPiece - 1, kPiece, kPiece + 1, kBatch, kMost}) {
        const std::string content = gcode.substr(0, size);
        const std::string src = dir.write("plate.gx", content);
        const std::string zip = dir.file("plate.gzip");
        ASSERT_TRUE(zipSingleFile(src, zip, nullptr)) << size;
        const auto out = runProcess({"unzip", "-p", zip});
        EXPECT_EQ(out.exitCode, 0) << size;
        EXPECT_TRUE(out.output == content) << size << " bytes do not come back";
    }
    const std::string content = gcode.substr(0, kMost);
    const std::string src = dir.write("plate.gx", content);
    const std::string a = dir.file("a.gzip"), b = dir.file("b.gzip");
    ASSERT_TRUE(zipSingleFile(src, a, nullptr));
    ASSERT_TRUE(zipSingleFile(src, b, nullptr));
    EXPECT_TRUE(testkit::readFile(a) == testkit::readFile(b)) << "the same file, another archive";
    // compressBound gives room for the worst case, and compress2 then sets oneShot to the real
    // size of zlib's own single-stream level 9 output.
    uLongf oneShot = compressBound(static_cast<uLong>(content.size()));
    std::vector<Bytef> packed(oneShot);
    ASSERT_EQ(compress2(packed.data(), &oneShot, reinterpret_cast<const Bytef*>(content.data()),
                        static_cast<uLong>(content.size()), 9),
              Z_OK);
    // The archive's headers and directory take about 120 bytes.
    EXPECT_LE(std::filesystem::file_size(a), oneShot + 200) << "one-piece level 9: " << oneShot;
    const std::string locked = dir.file("locked.gvz");
    ASSERT_TRUE(zipSingleFile(src, locked, "pw 44"));
    const auto right = runProcess({"unzip", "-p", "-P", "pw 44", locked});
    EXPECT_EQ(right.exitCode, 0);
    EXPECT_TRUE(right.output == content);
}

TEST(FileHelpers, ZipJoinsPiecesWhateverBitTheirStreamsEndOn) {
    // Each piece is deflated as a stream of its own and joined to the next where its last
    // block ends, which can be any bit of a byte. Forty two-piece files of different
    // G-code end the first piece on every one of the eight bit positions; unzip must give
    // each back whole.
    if (!haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    TempDir dir;
    constexpr std::size_t kPiece = 128 * 1024;
    // Each seed widens the X range by 37 and changes the random lines, so the compressed bits of
    // the first piece differ from file to file.
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        std::string content;
        // Each file is at least kPiece plus 4096 bytes, so every one spans two pieces.
        while (content.size() < kPiece + 4096)
            content += "G1 X" + std::to_string(rng() % (100 + seed * 37)) + " Y" + std::to_string(rng() % 300) +
                       (rng() % 3 == 0 ? " F1800" : "") + " E" + std::to_string(rng() % 10000) + "\n";
        const std::string src = dir.write("p.gx", content);
        const std::string zip = dir.file("p.gzip");
        ASSERT_TRUE(zipSingleFile(src, zip, nullptr)) << seed;
        const auto out = runProcess({"unzip", "-p", zip});
        EXPECT_EQ(out.exitCode, 0) << seed;
        EXPECT_TRUE(out.output == content) << "seed " << seed << " does not come back";
    }
}

TEST(FileHelpers, ZipEntryIsNamedAfterTheLastSeparatorOfEitherKind) {
    if (!haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    TempDir dir;
    // Creates the directory that the first case's file is written into.
    std::filesystem::create_directories(dir.file("out"));
    const struct {
        std::string source;
        const char* entry;
    } cases[] = {
        {dir.write("out/file.gx", "a"), "file.gx"},
        {dir.write("sub\\file.gx", "b"), "file.gx"},  // a backslash in a file name counts too
        {dir.write("x\\y.gx", "c"), "y.gx"},
    };
    for (const auto& c : cases) {
        const std::string zip = dir.file("e.zip");
        ASSERT_TRUE(zipSingleFile(c.source, zip, nullptr)) << c.source;
        const auto names = runProcess({"unzip", "-Z1", zip});
        // unzip -Z1 lists just the entry names, one per line, so exactly one entry is expected.
        EXPECT_EQ(names.output, std::string(c.entry) + "\n") << c.source;
    }
}

TEST(FileHelpers, FailedZipLeavesNoFileAndKeepsTheOldOne) {
    TempDir dir;
    const std::string old = dir.write("old.gvz", "previous package");
    // A missing source fails both with and without a password, and the existing archive keeps its
    // content.
    EXPECT_FALSE(zipSingleFile(dir.file("missing.gx"), old, nullptr));
    EXPECT_FALSE(zipSingleFile(dir.file("missing.gx"), old, "pw"));
    EXPECT_EQ(testkit::readFile(old), "previous package");
    EXPECT_FALSE(zipSingleFile(dir.write("s.gx", "x"), dir.file("no/such/dir/a.zip"), nullptr));
    // A destination in a directory that does not exist fails, and so does an empty path.
    EXPECT_FALSE(zipSingleFile(dir.file("s.gx"), "", nullptr));
    // Afterwards only the two files the test wrote remain, so no partial or temporary archive is
    // left behind.
    EXPECT_EQ(dirEntries(dir.path()), (std::vector<std::string>{"old.gvz", "s.gx"}));
}

TEST(FileHelpers, RemoveRenameAndStreams) {
    TempDir dir;
    const std::string a = dir.write("a.txt", "abc");
    EXPECT_TRUE(renameFile(a, dir.file("b.txt")));
    // The source is gone after the first rename, so renaming it again fails.
    EXPECT_FALSE(renameFile(a, dir.file("c.txt")));
    std::ifstream in;
    EXPECT_TRUE(openFileStream(in, dir.file("b.txt")));
    std::string word;
    in >> word;
    EXPECT_EQ(word, "abc");
    EXPECT_FALSE(openFileStream(in, dir.file("a.txt")));  // closes the open one first
    EXPECT_FALSE(in.is_open());
    EXPECT_TRUE(openFileStream(in, dir.file("b.txt")));
    in.close();
    EXPECT_TRUE(removeFile(dir.file("b.txt")));
    // Removing a file that is already gone fails, as does a relative path that exists nowhere.
    EXPECT_FALSE(removeFile(dir.file("b.txt")));
    EXPECT_FALSE(removeFile("not/in/any/search/path.txt"));
}
