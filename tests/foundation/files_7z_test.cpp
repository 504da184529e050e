/*
 * Builds 7z archives at test time, either with libarchive's writer or byte by byte for the
 * headers, then runs a7zUncompress, a7zList and a7zFileNameByIndex over them. Each test compares
 * the extracted tree and the returned SevenZipResult code with what it expects. Every SevenZipTest
 * gets its own temporary sandbox holding "archive.7z" and an empty "out" folder, so no test sees
 * another's files. Damaged inputs, planted links and names that lead outside the output check that
 * a code comes back and nothing is written beyond the output folder. The FileUtils wrappers are
 * checked last, for folder creation and the passing on of Qt paths.
 */
#include "foundation/files/FileUtils.h"
#include "foundation/files/SevenZipExtractor.h"
#include "foundation/files/SevenZipListing.h"
#include "foundation/files/SevenZipStartHeader.h"

#include "foundation/qt_test_app.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <locale.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QEV_TEST_STOP_LOGGER_AT_EXIT();

namespace {

// The kind decides how write7z writes the header; data is written as content only for File, and is
// the link target for Link.
struct FixtureEntry {
    enum Kind { File, Folder, Link };
    std::string name;
    std::string data; // file content, or the target of a link
    Kind kind = File;
};

// Switches the calling thread to a UTF-8 locale, so that libarchive's writer
// can turn non-ASCII names into the UTF-16 that 7z stores.
class Utf8Thread {
public:
    // uselocale only changes the calling thread. The previous locale it returns is kept so that
    // the destructor can restore it before freeing the UTF-8 one, which must no longer be in use
    // when it is freed.
    Utf8Thread() : utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))), previous(uselocale(utf8)) {}
    ~Utf8Thread()
    {
        uselocale(previous);
        freelocale(utf8);
    }

private:
    locale_t utf8;
    locale_t previous;
};

// Writes a 7z archive with libarchive's writer: one solid block holding the
// entries in the given order, with the writer's codec and level (LZMA1 at
// level 6) unless others are given.
void write7z(const std::string& path, const std::vector<FixtureEntry>& entries, const std::string& compression = "",
             const std::string& level = "")
{
    // The locale stays switched for the whole function, so every header is written under UTF-8.
    Utf8Thread utf8;
    archive* writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_7zip(writer), ARCHIVE_OK);
    // An empty option string leaves the writer's own default in place.
    if (!compression.empty()) {
        ASSERT_EQ(archive_write_set_format_option(writer, "7zip", "compression", compression.c_str()), ARCHIVE_OK)
            << archive_error_string(writer);
    }
    if (!level.empty()) {
        ASSERT_EQ(archive_write_set_format_option(writer, "7zip", "compression-level", level.c_str()), ARCHIVE_OK)
            << archive_error_string(writer);
    }
    ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    for (const FixtureEntry& fixture : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, fixture.name.c_str());
        switch (fixture.kind) {
        case FixtureEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case FixtureEntry::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink_utf8(entry, fixture.data.c_str());
            break;
        case FixtureEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The header declares the size, and exactly that many bytes are written below; the
            // return value of the write is checked against it.
            archive_entry_set_size(entry, static_cast<la_int64_t>(fixture.data.size()));
            break;
        }
        ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << archive_error_string(writer);
        // Folders, links and empty files get no data call.
        if (fixture.kind == FixtureEntry::File && !fixture.data.empty()) {
            ASSERT_EQ(archive_write_data(writer, fixture.data.data(), fixture.data.size()),
                      static_cast<la_ssize_t>(fixture.data.size()));
        }
        archive_entry_free(entry);
    }
    // Closing writes the rest of the archive; the file on disk is only complete once this has
    // succeeded.
    ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
}

// A missing file gives an empty string.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// lstat does not follow links, so a planted or dangling link counts as existing.
bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Relative path of every entry below the folder ("name/" for folders) with
// the content of the files.
std::map<std::string, std::string> treeOf(const std::string& folder)
{
    // Folders get a trailing "/" so that a folder and a file of the same name differ. Being a
    // std::map, the tree compares equal whatever order the iterator visits the entries in. Hidden
    // and system entries are listed as well.
    std::map<std::string, std::string> tree;
    const QDir root(QString::fromStdString(folder));
    QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::string relative = root.relativeFilePath(path).toStdString();
        if (it.fileInfo().isDir()) {
            tree[relative + "/"] = "";
        } else {
            tree[relative] = readText(path.toStdString());
        }
    }
    return tree;
}

// Text that compresses, followed by noise that does not: the mix crosses
// several of the decoders' buffers.
std::string sampleContent(size_t size, unsigned seed)
{
    // The fixed seed makes the same bytes on every run. The first loop may pass size / 2 by part
    // of a line; the second loop then fills with random bytes up to size.
    std::mt19937 random(seed);
    std::string text;
    text.reserve(size);
    while (text.size() < size / 2) {
        text += "line " + std::to_string(text.size()) + " of the remote desktop sample\n";
    }
    while (text.size() < size) {
        text.push_back(static_cast<char>(random() & 0xff));
    }
    return text;
}

class SevenZipTest : public ::testing::Test {
protected:
    // A fixture deriving from this one calls this SetUp through ASSERT_NO_FATAL_FAILURE, so a
    // failure here also stops its own setup.
    void SetUp() override
    {
        ASSERT_TRUE(sandbox.isValid());
        root = sandbox.path().toStdString();
        archivePath = root + "/archive.7z";
        output = root + "/out";
        ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
    }

    // Returns the SevenZipResult code as an int.
    int extract() { return a7zUncompress(archivePath.c_str(), output.c_str()); }

    QTemporaryDir sandbox;
    std::string root;
    std::string archivePath;
    std::string output;
};

std::string committedArchives()
{
    // QEV_FOUNDATION_TEST_DATA is a compile-time path to the archives made outside the tests.
    return std::string(QEV_FOUNDATION_TEST_DATA) + "/7z";
}

} // namespace

// The file comes before the folders that hold it, so extraction has to create dir/sub when it
// reaches the file; the folder entries that follow then find their folders already there.
TEST_F(SevenZipTest, NestedFileListedBeforeItsFoldersExtractsInsideTheOutput)
{
    write7z(archivePath, {{"dir/sub/file.txt", "nested content"},
                          {"dir/sub", "", FixtureEntry::Folder},
                          {"dir", "", FixtureEntry::Folder},
                          {"top.txt", "top"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    const std::map<std::string, std::string> expected{
        {"dir/", ""}, {"dir/sub/", ""}, {"dir/sub/file.txt", "nested content"}, {"top.txt", "top"}};
    EXPECT_EQ(treeOf(output), expected);
    // Nothing beside the output folder either.
    EXPECT_EQ(treeOf(root).size(), expected.size() + 2); // + "archive.7z" and "out/"
}

// The empty file comes first, so the entry after it must still get its own content.
TEST_F(SevenZipTest, EmptyEntryGivesEmptyFile)
{
    write7z(archivePath, {{"empty.txt", ""}, {"after.txt", "x"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    EXPECT_TRUE(QFileInfo(QString::fromStdString(output + "/empty.txt")).isFile());
    EXPECT_EQ(readText(output + "/empty.txt"), "");
    EXPECT_EQ(readText(output + "/after.txt"), "x");
}

// Only the writer switches to UTF-8 (see Utf8Thread); the extraction runs in the process's "C"
// locale.
TEST_F(SevenZipTest, NonAsciiNamesAreWrittenAsUtf8)
{
    // The test process runs in the "C" locale, like a program that never
    // called setlocale.
    write7z(archivePath, {{"报表/二月 (final).txt", "数据"}, {"café.txt", "crème"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    EXPECT_EQ(readText(output + "/报表/二月 (final).txt"), "数据");
    EXPECT_EQ(readText(output + "/café.txt"), "crème");
}

// The path is 100 + 1 + 40 + 13 bytes (three characters of 3 bytes each, then ".txt") = 154 bytes,
// which is longer than 128.
TEST_F(SevenZipTest, NamesLongerThan128BytesKeepTheirFullName)
{
    const std::string folder(100, 'f');
    const std::string file = std::string(40, 'n') + "文件名.txt";
    write7z(archivePath, {{folder + "/" + file, "long"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    EXPECT_EQ(readText(output + "/" + folder + "/" + file), "long");
}

// Every name but kept.txt leads outside the output: "a/../../y" climbs one level past it after
// entering "a". Skipping them still counts as success.
TEST_F(SevenZipTest, EntriesThatLeaveTheOutputFolderAreSkipped)
{
    const std::string absolute = root + "/absolute.txt";
    write7z(archivePath, {{"../x", "escaped"},
                          {absolute, "absolute"},
                          {"a/../../y", "escaped"},
                          {"..", "", FixtureEntry::Folder},
                          {"kept.txt", "kept"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    EXPECT_FALSE(exists(root + "/x"));
    EXPECT_FALSE(exists(root + "/y"));
    EXPECT_FALSE(exists(absolute));
    const std::map<std::string, std::string> expected{{"kept.txt", "kept"}};
    EXPECT_EQ(treeOf(output), expected);
}

// The link entry is written as a regular file holding the target text; lstat shows that no link
// was made.
TEST_F(SevenZipTest, LinkEntryBecomesAPlainFileHoldingItsTarget)
{
    write7z(archivePath, {{"link", "/etc/passwd", FixtureEntry::Link}, {"next.txt", "next"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    struct stat info;
    ASSERT_EQ(lstat((output + "/link").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readText(output + "/link"), "/etc/passwd");
    EXPECT_EQ(readText(output + "/next.txt"), "next");
}

// out/planted is a link to a folder outside the output; an entry below it must not be written
// through the link, so extraction fails and the other folder stays empty.
TEST_F(SevenZipTest, LinkPlantedAsAFolderIsNotFollowed)
{
    const std::string elsewhere = root + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (output + "/planted").c_str()), 0);
    write7z(archivePath, {{"planted/file.txt", "redirected"}});

    // The failure is printed to stdout, which is captured so that the line can be looked for.
    testing::internal::CaptureStdout();
    const int result = extract();
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, SevenZipResult::kOutputFailure);
    EXPECT_NE(printed.find("==a7zList==OutFile_Open failed ==="), std::string::npos);
    EXPECT_TRUE(treeOf(elsewhere).empty());
}

// A link already sitting at the file's name is replaced by a regular file, and the file it pointed
// to keeps "keep".
TEST_F(SevenZipTest, LinkPlantedAtAFileNameIsReplacedNotFollowed)
{
    const std::string target = root + "/target.txt";
    writeText(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), (output + "/leaf.txt").c_str()), 0);
    write7z(archivePath, {{"leaf.txt", "new"}});

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    struct stat info;
    ASSERT_EQ(lstat((output + "/leaf.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(readText(output + "/leaf.txt"), "new");
    EXPECT_EQ(readText(target), "keep");
}

// The earlier content is longer than the new one, so reading back exactly "short" shows that the
// old file was truncated and not overwritten in place.
TEST_F(SevenZipTest, ExtractingAgainReplacesEarlierFiles)
{
    write7z(archivePath, {{"a.txt", "short"}});
    writeText(output + "/a.txt", "a much longer earlier content");

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    EXPECT_EQ(readText(output + "/a.txt"), "short");
}

// With "store" the content appears verbatim in the archive, so find locates it and byte 100 of it
// can be changed. The earlier data.txt must survive unchanged, and no partial or temporary file
// may be left beside it.
TEST_F(SevenZipTest, DamagedEntryLeavesTheEarlierFileAndNoLeftovers)
{
    // Stored (uncompressed) data, so one changed byte is a checksum mismatch.
    const std::string content(4096, 'A');
    write7z(archivePath, {{"data.txt", content}}, "store");
    std::string bytes = readText(archivePath);
    const size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'B';
    writeText(archivePath, bytes);
    writeText(output + "/data.txt", "earlier");

    EXPECT_EQ(extract(), SevenZipResult::kCrcError);

    const std::map<std::string, std::string> expected{{"data.txt", "earlier"}};
    EXPECT_EQ(treeOf(output), expected);
}

// The output path is a regular file, so opening out/file.txt below it fails with ENOTDIR. The
// printed line is the prefix, the errno, another separator, the full path, and then " \r\n".
TEST_F(SevenZipTest, OutputThatCannotBeWrittenGives11AndThePrintedLine)
{
    write7z(archivePath, {{"file.txt", "x"}});
    const std::string notAFolder = root + "/plain-file";
    writeText(notAFolder, "");

    testing::internal::CaptureStdout();
    const int result = a7zUncompress(archivePath.c_str(), notAFolder.c_str());
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, SevenZipResult::kOutputFailure);
    EXPECT_NE(printed.find("==a7zList==OutFile_Open failed ===" + std::to_string(ENOTDIR) + " ===" + notAFolder +
                           "/file.txt \r\n"),
              std::string::npos)
        << printed;
}

// A folder already at the file's name gives kOutputFailure and stays a folder. The captured output
// is read only to end the capture.
TEST_F(SevenZipTest, FolderInTheWayOfAFileGives11)
{
    ASSERT_EQ(mkdir((output + "/name").c_str(), 0755), 0);
    write7z(archivePath, {{"name", "file where a folder is"}});

    testing::internal::CaptureStdout();
    EXPECT_EQ(extract(), SevenZipResult::kOutputFailure);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(output + "/name")).isDir());
}

struct InputCase {
    const char* what;
    int expected;
};

// Lets gtest print the parameter readably when a case fails.
void PrintTo(const InputCase& input, std::ostream* out)
{
    *out << input.what << " gives " << input.expected;
}

class SevenZipInputTest : public SevenZipTest, public ::testing::WithParamInterface<InputCase> {};

// Each case makes a different bad input; in the truncated case only the first 40 bytes of a
// 20000-byte entry's archive remain.
TEST_P(SevenZipInputTest, BadArchiveGivesItsCode)
{
    const std::string what = GetParam().what;
    if (what == "plain text") {
        writeText(archivePath, "this is not an archive at all");
    } else if (what == "empty file") {
        writeText(archivePath, "");
    } else if (what == "folder") {
        ASSERT_EQ(mkdir(archivePath.c_str(), 0755), 0);
    } else if (what == "truncated") {
        write7z(archivePath, {{"a.txt", sampleContent(20000, 1)}});
        const std::string bytes = readText(archivePath);
        writeText(archivePath, bytes.substr(0, 40));
    } // "missing": nothing at the path

    EXPECT_EQ(extract(), GetParam().expected);
    // Nothing is extracted for any of these inputs.
    EXPECT_TRUE(treeOf(output).empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, SevenZipInputTest,
                         ::testing::Values(InputCase{"missing", SevenZipResult::kDataError},
                                           InputCase{"folder", SevenZipResult::kDataError},
                                           InputCase{"plain text", SevenZipResult::kNoArchive},
                                           InputCase{"empty file", SevenZipResult::kNoArchive},
                                           InputCase{"truncated", SevenZipResult::kDamagedArchive}),
                         [](const ::testing::TestParamInfo<InputCase>& info) {
                             // gtest test names may hold only letters, digits and underscores, so
                             // spaces become underscores.
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Bytes of a 7z archive: the start header (its CRC computed), packed data
// and the next header given.
std::string sevenZipBytes(const std::string& packed, const std::string& nextHeader, unsigned char major = 0)
{
    // The 20 covered bytes are, in little-endian order, the packed size (0-7), the next header's
    // size (8-15) and the next header's CRC (16-19); for packed "abcd", covered[0] is 4 and bytes
    // 1 to 7 are 0.
    std::string covered(20, '\0');
    for (int i = 0; i < 8; ++i) {
        covered[i] = static_cast<char>((packed.size() >> (8 * i)) & 0xff);
        covered[8 + i] = static_cast<char>((nextHeader.size() >> (8 * i)) & 0xff);
    }
    const uint32_t headerCrc = SevenZipStartHeader::crc32Of(nextHeader.data(), nextHeader.size());
    for (int i = 0; i < 4; ++i) {
        covered[16 + i] = static_cast<char>((headerCrc >> (8 * i)) & 0xff);
    }
    // The start CRC is computed over the 20 covered bytes only.
    const uint32_t startCrc = SevenZipStartHeader::crc32Of(covered.data(), covered.size());
    // The layout is 6 signature bytes, the major version at offset 6, one fixed byte at 7, the
    // start CRC at 8-11, the covered bytes at 12-31, then the packed data and the next header; the
    // header cases below change bytes at these offsets.
    std::string bytes("7z\xBC\xAF\x27\x1C", 6);
    bytes += static_cast<char>(major);
    bytes += '\x04';
    for (int i = 0; i < 4; ++i) {
        bytes += static_cast<char>((startCrc >> (8 * i)) & 0xff);
    }
    return bytes + covered + packed + nextHeader;
}

// The streams of one folder of one coder (id, properties) over 4 packed
// bytes that unpack to 4.
std::string oneCoderStreams(const std::string& id, const std::string& properties)
{
    // The first coder byte is the id's length, with 0x20 added when properties follow; the
    // properties come after the id, led by their length.
    std::string coder(1, static_cast<char>(id.size() | (properties.empty() ? 0 : 0x20)));
    coder += id;
    if (!properties.empty()) {
        coder += static_cast<char>(properties.size()) + properties;
    }
    return std::string("\x06\x00\x01\x09\x04\x00", 6) + std::string("\x07\x0B\x01\x00\x01", 5) + coder +
           std::string("\x0C\x04\x00", 3);
}

// A plain header naming one file "a", "abcd" stored with that coder (its CRC
// given, as the reader wants one).
std::string headerWithCoder(const std::string& id)
{
    // The reader wants a CRC for the file, so the CRC of "abcd" follows the three fixed bytes,
    // little-endian.
    const uint32_t crc = SevenZipStartHeader::crc32Of("abcd", 4);
    std::string digests("\x08\x0A\x01", 3);
    for (int i = 0; i < 4; ++i) {
        digests += static_cast<char>((crc >> (8 * i)) & 0xff);
    }
    return std::string("\x01\x04", 2) + oneCoderStreams(id, "") + digests + std::string("\x00\x00", 2) +
           std::string("\x05\x01\x11\x05\x00\x61\x00\x00\x00\x00\x00", 11);
}

struct HeaderCase {
    const char* what;
    std::string bytes;
    int expected;
};

void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.what << " gives " << c.expected;
}

// Takes the bytes by value, so the caller's copy stays intact.
std::string withByte(std::string bytes, size_t at, unsigned char value)
{
    bytes[at] = static_cast<char>(value);
    return bytes;
}

std::vector<HeaderCase> headerCases()
{
    const std::string plain = sevenZipBytes("abcd", headerWithCoder(std::string(1, '\x00'))); // "copy"
    // Each damaged case changes one thing in plain: byte 8 is the start CRC's first byte; byte 20
    // is the low byte of the next header's size, which the start CRC covers; byte 6 is the major
    // version; and 20 bytes are too few for the start header.
    return {
        {"signature and zeros", std::string("7z\xBC\xAF\x27\x1C", 6) + std::string(26, '\0'),
         SevenZipResult::kCrcError},
        {"start header CRC flipped", withByte(plain, 8, static_cast<unsigned char>(plain[8] ^ 0xff)),
         SevenZipResult::kCrcError},
        {"next header size changed", withByte(plain, 20, static_cast<unsigned char>(plain[20] + 1)),
         SevenZipResult::kCrcError},
        {"major version 1", withByte(plain, 6, 1), SevenZipResult::kUnsupported},
        {"start header cut short", plain.substr(0, 20), SevenZipResult::kDamagedArchive},
        {"encrypted header",
         sevenZipBytes("abcd", std::string("\x17", 1) +
                                   oneCoderStreams("\x06\xF1\x07\x01", std::string("\x00\x00", 2)) +
                                   std::string("\x00", 1)),
         SevenZipResult::kUnsupported},
        {"Deflate64 entry", sevenZipBytes("abcd", headerWithCoder("\x04\x01\x09")), SevenZipResult::kUnsupported},
        {"ARM64 filter entry", sevenZipBytes("abcd", headerWithCoder("\x0A")), SevenZipResult::kUnsupported},
        {"copy entry", plain, SevenZipResult::kOk},
    };
}

class SevenZipHeaderTest : public SevenZipTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(SevenZipHeaderTest, StartHeaderAndMethodsGiveTheirCode)
{
    // The bytes are written verbatim, with no writer involved.
    writeText(archivePath, GetParam().bytes);
    EXPECT_EQ(extract(), GetParam().expected);
    // Only the copy case succeeds, and its single file "a" holds "abcd"; every other case must
    // leave the output empty.
    if (GetParam().expected == SevenZipResult::kOk) {
        EXPECT_EQ(readText(output + "/a"), "abcd");
    } else {
        EXPECT_TRUE(treeOf(output).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, SevenZipHeaderTest, ::testing::ValuesIn(headerCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                             std::string name = info.param.what;
                             // Any character other than a letter or digit becomes an underscore,
                             // to keep the generated test name valid.
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

class SevenZipMethodTest : public SevenZipTest, public ::testing::WithParamInterface<const char*> {};

// One solid block holds a 600000-byte file, two smaller ones and an empty one between them; each
// is read back byte for byte for every codec.
TEST_P(SevenZipMethodTest, SolidMultiFileArchiveExtractsByteExact)
{
    const std::vector<FixtureEntry> entries{{"big.bin", sampleContent(600000, 7)},
                                            {"docs/a.txt", sampleContent(3000, 8)},
                                            {"docs/b.txt", ""},
                                            {"docs/c.txt", sampleContent(70000, 9)}};
    write7z(archivePath, entries, GetParam());

    ASSERT_EQ(extract(), SevenZipResult::kOk);

    for (const FixtureEntry& entry : entries) {
        EXPECT_EQ(readText(output + "/" + entry.name), entry.data) << entry.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Compression, SevenZipMethodTest,
                         ::testing::Values("lzma1", "lzma2", "ppmd", "bzip2", "deflate", "store"));

class SevenZipCommittedTest : public SevenZipTest, public ::testing::WithParamInterface<const char*> {};

// Archives made by 7-Zip itself, with the branch filters of x86 code.
TEST_P(SevenZipCommittedTest, ExtractsToTheCommittedContent)
{
    // These archives are read from the test data folder instead of being written by libarchive.
    const std::string archive = committedArchives() + "/" + GetParam();

    ASSERT_EQ(a7zUncompress(archive.c_str(), output.c_str()), SevenZipResult::kOk);

    const std::map<std::string, std::string> expected = treeOf(committedArchives() + "/content");
    // Checking the count first stops an empty or absent content folder from passing as an empty
    // extraction.
    ASSERT_EQ(expected.size(), 5u); // bin/, bin/tool.bin, 文档/, 文档/说明.txt, empty.txt
    EXPECT_EQ(treeOf(output), expected);
}

INSTANTIATE_TEST_SUITE_P(SevenZipTool, SevenZipCommittedTest, ::testing::Values("lzma2_bcj.7z", "lzma_bcj2.7z"));

// Neither "new" nor "new/deeper" exists before the call.
TEST_F(SevenZipTest, FileUtilsCreatesTheMissingOutputFolderWithItsParents)
{
    write7z(archivePath, {{"a.txt", "a"}});
    const std::string target = root + "/new/deeper";

    ASSERT_EQ(FileUtils::unCompress7zFileStd(archivePath, target), SevenZipResult::kOk);

    EXPECT_EQ(readText(target + "/a.txt"), "a");
}

// With no output folder given, archive.7z extracts into root/archive.
TEST_F(SevenZipTest, FileUtilsDefaultFolderIsTheArchiveNameWithoutItsExtension)
{
    write7z(archivePath, {{"a.txt", "a"}});

    ASSERT_EQ(FileUtils::unCompress7zFile(QString::fromStdString(archivePath)), SevenZipResult::kOk);

    EXPECT_EQ(readText(root + "/archive/a.txt"), "a");
}

TEST_F(SevenZipTest, FileUtilsPassesTheCodeOnForQtPaths)
{
    const QString missing = QString::fromStdString(root + "/missing 文件.7z");

    // A missing archive whose name is not ASCII gives kDataError, passed on unchanged.
    EXPECT_EQ(FileUtils::unCompress7zFile(missing, QString::fromStdString(output)), SevenZipResult::kDataError);

    write7z(archivePath, {{"报表.txt", "x"}});
    // The output folder's non-ASCII name has to reach the extractor intact.
    EXPECT_EQ(FileUtils::unCompress7zFile(QString::fromStdString(archivePath), QString::fromStdString(root + "/输出")),
              SevenZipResult::kOk);
    EXPECT_EQ(readText(root + "/输出/报表.txt"), "x");
}

// Listing and names by index, over the same reader as the extraction.

namespace {

std::string nameAt(const std::string& archive, int index, int* folder = nullptr, int capacity = 256)
{
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '#');
    int length = capacity;
    int isFolder = -1;
    if (a7zFileNameByIndex(archive.c_str(), index, buffer.data(), &length, &isFolder) != 0) {
        return "<failed>";
    }
    if (folder) {
        *folder = isFolder;
    }
    return isFolder == -1 ? "<none>" : std::string(buffer.data(), static_cast<size_t>(length));
}

// These are the codes that a listing of garbled bytes may give; kOutputFailure is not among them,
// since listing writes no files.
const int kArchiveCodes[] = {SevenZipResult::kOk,       SevenZipResult::kDataError,   SevenZipResult::kOutOfMemory,
                             SevenZipResult::kCrcError, SevenZipResult::kUnsupported, SevenZipResult::kDamagedArchive,
                             SevenZipResult::kNoArchive};

} // namespace

TEST_F(SevenZipTest, ListCountsEveryEntryAndNamesThemInArchiveOrder)
{
    write7z(
        archivePath,
        {{"dir", "", FixtureEntry::Folder}, {"dir/a.txt", sampleContent(5000, 3)}, {"报表.txt", "x"}, {"empty", ""}});
    int count = -1;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(a7zList(archivePath.c_str(), &count), SevenZipResult::kOk);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 4);
    // The listing prints the archive path and the count, which is captured and looked for here.
    EXPECT_NE(printed.find("==a7zList== " + archivePath + ": 4 entries"), std::string::npos) << printed;

    // The order the archive stores them in: libarchive's writer puts the
    // entries with data first, then the empty ones, then the folders.
    int folder = -1;
    EXPECT_EQ(nameAt(archivePath, 0, &folder), "dir/a.txt");
    EXPECT_EQ(folder, 0);
    EXPECT_EQ(nameAt(archivePath, 1), "报表.txt");
    EXPECT_EQ(nameAt(archivePath, 2), "empty");
    EXPECT_EQ(nameAt(archivePath, 3, &folder), "dir");
    EXPECT_EQ(folder, 1);
    // Past the last entry, or before the first: success with nothing copied.
    EXPECT_EQ(nameAt(archivePath, 4), "<none>");
    EXPECT_EQ(nameAt(archivePath, -1), "<none>");
    // Listing extracts nothing.
    EXPECT_TRUE(treeOf(output).empty());
}

// length is the capacity on the way in and the copied length on the way out. With 3, only "abc" is
// written, with no terminator; with 10 the name fits exactly and the byte after it is untouched; 0
// still succeeds. A null buffer returns 1, and a null count makes the listing give kDataError.
TEST_F(SevenZipTest, NameByIndexCutsToTheCapacityAndKeepsItWhenItDoesNotFit)
{
    write7z(archivePath, {{"abcdef.txt", "x"}});
    std::vector<char> buffer(16, '#');
    int length = 3;
    int folder = -1;
    ASSERT_EQ(a7zFileNameByIndex(archivePath.c_str(), 0, buffer.data(), &length, &folder), 0);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(buffer.data(), 5), "abc##") << "no terminator, nothing past the capacity";
    length = 10;
    ASSERT_EQ(a7zFileNameByIndex(archivePath.c_str(), 0, buffer.data(), &length, &folder), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(buffer.data(), 11), "abcdef.txt#");
    length = 0;
    EXPECT_EQ(a7zFileNameByIndex(archivePath.c_str(), 0, buffer.data(), &length, &folder), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(a7zFileNameByIndex(archivePath.c_str(), 0, nullptr, &length, &folder), 1);
    EXPECT_EQ(a7zList(archivePath.c_str(), nullptr), SevenZipResult::kDataError);
}

// For each bad file the listing leaves the count at 0 and gives the same code as the extraction,
// while reading a name by index fails outright.
TEST_F(SevenZipTest, ListOfABadFileGivesTheExtractionsCode)
{
    struct Case {
        const char* what;
        std::string bytes;
        int expected;
    };
    // The good archive is read back once, and its cuts are taken from it.
    write7z(archivePath, {{"a.txt", sampleContent(20000, 1)}, {"b.txt", "b"}});
    const std::string good = readText(archivePath);
    const Case cases[] = {
        {"plain text", "this is not an archive at all", SevenZipResult::kNoArchive},
        {"empty file", "", SevenZipResult::kNoArchive},
        {"start header cut", good.substr(0, 20), SevenZipResult::kDamagedArchive},
        {"header cut off", good.substr(0, good.size() - 10), SevenZipResult::kDamagedArchive},
    };
    for (const Case& c : cases) {
        writeText(archivePath, c.bytes);
        int count = -1;
        EXPECT_EQ(a7zList(archivePath.c_str(), &count), c.expected) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        EXPECT_EQ(extract(), c.expected) << c.what;
        EXPECT_EQ(nameAt(archivePath, 0), "<failed>") << c.what;
    }
    int count = -1;
    EXPECT_EQ(a7zList((root + "/missing.7z").c_str(), &count), SevenZipResult::kDataError);
    EXPECT_EQ(nameAt(root + "/missing.7z", 0), "<failed>");
}

// Every cut of an archive, and bytes garbled all over it: the listing ends
// with a code (the extraction's, for a cut), never a crash or a read past
// the file (ASan watches). The cuts and the garbled copies are two cases:
// every listing opens the archive afresh, and on a busy machine each opening
// waits on the large buffers that the decoder maps and unmaps (an unmapping
// waits for the other processors to drop the mapping), which took the two
// together from 10 s alone to over 200 s at a load of 46.
class SevenZipDamageTest : public SevenZipTest {
protected:
    // The base setup runs first; if it fails, ASSERT_NO_FATAL_FAILURE stops here before any
    // archive is written.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SevenZipTest::SetUp());
        // LZMA1 at its fastest level: the decoder sets up the dictionary the
        // archive names for each listing and extraction, and level 0's 256
        // KiB instead of the default 8 MiB takes the cases from 25-95 s to
        // about 10 s under ASan on a loaded machine. The same codec, headers
        // and cuts.
        write7z(archivePath, {{"dir", "", FixtureEntry::Folder}, {"dir/a.txt", sampleContent(3000, 5)}, {"b.txt", "b"}},
                "lzma1", "0");
        // The intact bytes are kept; each round writes a changed copy over archivePath.
        good = readText(archivePath);
    }

    std::string good;
};

TEST_F(SevenZipDamageTest, TruncatedArchivesNeverBreakTheListing)
{
    // Every cut near both ends (the start header, the header at the end),
    // every seventh in between.
    for (size_t cut = 0; cut < good.size(); cut += cut < 64 || cut + 64 > good.size() ? 1 : 7) {
        writeText(archivePath, good.substr(0, cut));
        int count = -1;
        const int listed = a7zList(archivePath.c_str(), &count);
        // Every cut, including cut 0 (an empty file), must fail.
        ASSERT_NE(listed, SevenZipResult::kOk) << "cut at " << cut;
        EXPECT_EQ(count, 0);
        // The listing and the extraction must give the same code for the same cut.
        EXPECT_EQ(listed, extract()) << "cut at " << cut;
        EXPECT_EQ(nameAt(archivePath, 1), "<failed>") << "cut at " << cut;
    }
}

TEST_F(SevenZipDamageTest, GarbledArchivesNeverBreakTheListing)
{
    // The fixed seed gives the same 300 garbled copies on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // Each copy gets from 1 to 4 changed bytes.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // Mostly past the start header, where a flip is not caught by its CRC alone.
            const size_t at = random() % 2 ? 32 + random() % (bytes.size() - 32) : random() % bytes.size();
            bytes[at] = static_cast<char>(random() & 0xff);
        }
        writeText(archivePath, bytes);
        int count = -1;
        const int listed = a7zList(archivePath.c_str(), &count);
        // Whatever the damage, the listing must end with one of the known archive codes.
        EXPECT_NE(std::find(std::begin(kArchiveCodes), std::end(kArchiveCodes), listed), std::end(kArchiveCodes))
            << listed;
        // A successful listing reports a count of zero or more; a failed one must leave the count
        // at 0.
        EXPECT_TRUE(listed == SevenZipResult::kOk ? count >= 0 : count == 0);
        const std::string name = nameAt(archivePath, 1);
        if (listed != SevenZipResult::kOk) {
            // After a failed listing, a name lookup either fails or finds no entry at index 1.
            EXPECT_TRUE(name == "<failed>" || name == "<none>") << name;
        }
    }
}
