// The enciphered data files: byte format, reading once, damaged files,
// safe replacement and permissions.

#include "data_test_support.h"

#include "foundation/data/CDataBaseDelegate.h"
#include "foundation/data/DataBaseDelegate.h"

#include "build_settings.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Record = std::map<std::string, JsonValue>;

// The data file's name inside the data folder, used as it stands by every test below.
constexpr char kName[] = ".s432fdsscstidng";

Record sampleRecord()
{
    // The map orders keys, so "a" is written before "b" even though "b" is listed first here.
    return {{"b", JsonValue(true)}, {"a", JsonValue(1)}};
}

std::string keyOf()
{
    // Key and IV come from the delegate, so the tests can encipher and decipher files with
    // opensslAes independently of the delegate's own cipher code.
    return CDataBaseDelegate().getDecodeKey();
}

std::string ivOf()
{
    return CDataBaseDelegate().getDecodeIvi();
}

// Saves through one delegate and reads back through a fresh one, as two
// stores (or two starts) of the program would.
Record saveThenReadFresh(const Record& record)
{
    // Writer and reader are separate objects, so the reader cannot answer from anything the writer
    // kept in memory.
    CDataBaseDelegate writer;
    EXPECT_TRUE(writer.useDataBase(kName, false));
    EXPECT_TRUE(writer.reSaveOneData(record));
    CDataBaseDelegate reader;
    EXPECT_TRUE(reader.useDataBase(kName, true));
    return reader.getFirst();
}

} // namespace

TEST(DataFileFormat, FileIsOneBase64LineOfTheIndentedJsonUnderTheStorageKey)
{
    ScopedHome home;
    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, false));
    ASSERT_TRUE(delegate.reSaveOneData(sampleRecord()));

    const std::string content = readWhole(home.dataFile(kName));
    ASSERT_FALSE(content.empty());
    EXPECT_EQ(content.find('\n'), std::string::npos) << "one line, no trailing line break";
    EXPECT_EQ(content.find('\r'), std::string::npos);

    // opensslAes with true deciphers and with false enciphers, as the other tests use it. The
    // plain text is a JSON array, indented four spaces, with sorted keys and a final line break.
    const std::string plain = opensslAes(true, content, keyOf(), ivOf());
    EXPECT_EQ(plain, "[\n"
                     "    {\n"
                     "        \"a\": 1,\n"
                     "        \"b\": true\n"
                     "    }\n"
                     "]\n");
}

TEST(DataFileFormat, FileWrittenByAnotherAesImplementationIsRead)
{
    ScopedHome home;
    CDataBaseDelegate binder;
    ASSERT_TRUE(binder.useDataBase(kName, true));
    // Compact layout and a nested value: reading does not depend on the layout.
    const std::string cipher = opensslAes(false, R"([{"k_sdp":"/x","n":{"l":[1,"s"]},"t":false}])", keyOf(), ivOf());
    writeWhole(home.dataFile(kName), cipher);

    CDataBaseDelegate reader;
    ASSERT_TRUE(reader.useDataBase(kName, true));
    Record record = reader.getFirst();
    EXPECT_EQ(record["k_sdp"].stringValue, "/x");
    EXPECT_TRUE(record["t"].isBoolType());
    EXPECT_FALSE(record["t"].boolValue);
    ASSERT_EQ(record["n"].mapValue["l"].listValue.size(), 2u);
    EXPECT_EQ(record["n"].mapValue["l"].listValue[0].intValue, 1);
    EXPECT_EQ(record["n"].mapValue["l"].listValue[1].stringValue, "s");
}

TEST(DataFileFormat, Base64SplitOverSeveralLinesStillReads)
{
    ScopedHome home;
    CDataBaseDelegate writer;
    ASSERT_TRUE(writer.useDataBase(kName, false));
    ASSERT_TRUE(writer.reSaveOneData(sampleRecord()));
    std::string content = readWhole(home.dataFile(kName));
    // A break goes after every 16 characters. Each insert shifts the rest by one, so the step is
    // 17: the breaks land at indices 16, 33, 50 and so on.
    for (std::size_t at = 16; at < content.size(); at += 17) {
        content.insert(at, "\n");
    }
    // A trailing CR LF is added as well. The reader must ignore all of these line breaks before
    // decoding.
    writeWhole(home.dataFile(kName), content + "\r\n");

    CDataBaseDelegate reader;
    ASSERT_TRUE(reader.useDataBase(kName, true));
    Record record = reader.getFirst();
    EXPECT_EQ(record["a"].intValue, 1);
    EXPECT_TRUE(record["b"].boolValue);
}

TEST(DataFileFormat, StorageKeyAndIvAreBuiltFromTheirMaterials)
{
    // Reversed "abcdefghijklmnopqrs" is "srqponmlkjihgfedcba"; dropping indices
    // 7 and 8 ("lk"), then index 9 of the rest ("h"), leaves 16 characters.
    EXPECT_EQ(CDataBaseDelegate::deriveKey("abcdefghijklmnopqrs"), "srqponmjigfedcba");
    // The IV is the reverse of its material.
    EXPECT_EQ(CDataBaseDelegate::deriveIv("0123456789abcdef"), "fedcba9876543210");
    // Sixteen bytes is both the AES-128 key size and the AES block size.
    EXPECT_EQ(keyOf().size(), 16u);
    EXPECT_EQ(ivOf().size(), 16u);
}

TEST(DataFileRoundTrip, ValuesComeBackWithTheirKinds)
{
    ScopedHome home;
    const Record nested = {{"inner", JsonValue(std::string("x"))}};
    const std::vector<JsonValue> list = {JsonValue(2), JsonValue(std::string("two"))};
    // 3000000000 is beyond 32-bit int range, so it must travel as a long. The string mixes
    // non-ASCII text with escaped quotes.
    Record record = saveThenReadFresh({{"i", JsonValue(42)},
                                       {"big", JsonValue(3000000000LL)},
                                       {"d", JsonValue(2.5)},
                                       {"t", JsonValue(true)},
                                       {"s", JsonValue(std::string("文本 \"q\""))},
                                       {"m", JsonValue(nested)},
                                       {"l", JsonValue(list)}});
    // Whole numbers come back as the long kind with intValue filled.
    EXPECT_TRUE(record["i"].isLongType());
    EXPECT_EQ(record["i"].intValue, 42);
    EXPECT_EQ(record["big"].longValue, 3000000000LL);
    EXPECT_DOUBLE_EQ(record["d"].doubleValue, 2.5);
    EXPECT_TRUE(record["t"].boolValue);
    EXPECT_EQ(record["s"].stringValue, "文本 \"q\"");
    EXPECT_EQ(record["m"].mapValue["inner"].stringValue, "x");
    ASSERT_EQ(record["l"].listValue.size(), 2u);
    EXPECT_EQ(record["l"].listValue[1].stringValue, "two");
}

TEST(DataFileRoundTrip, SavedRecordIsWhatTheSameDelegateAnswersNext)
{
    ScopedHome home;
    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, true));
    EXPECT_TRUE(delegate.getFirst().empty());
    // Two records are saved, but getFirst answers only the first.
    ASSERT_TRUE(delegate.reSave({{{"first", JsonValue(1)}}, {{"second", JsonValue(2)}}}));
    Record first = delegate.getFirst();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(first["first"].intValue, 1);
}

TEST(DataFileReading, FileIsReadOnlyOncePerDelegate)
{
    ScopedHome home;
    saveThenReadFresh(sampleRecord());

    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, true));
    // The first call reads and reports true. The second reports false, because a delegate reads
    // its file at most once.
    EXPECT_TRUE(delegate.openAndReadAll());
    EXPECT_FALSE(delegate.openAndReadAll());
    // A later write by another delegate is not seen; the first read stays.
    CDataBaseDelegate other;
    other.useDataBase(kName, false);
    other.reSaveOneData({{"a", JsonValue(7)}});
    // The other delegate wrote 7, but this one still answers from its earlier read.
    EXPECT_EQ(delegate.getFirst()["a"].intValue, 1);
}

TEST(DataFileReading, FirstStartCreatesOwnerOnlyFoldersButNoFile)
{
    ScopedHome home;
    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, true));
    EXPECT_TRUE(delegate.getFirst().empty());
    // Binding alone makes the folders and fixes the path, but no file exists until something is
    // saved.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(home.dataFiles())).isDir());
    EXPECT_FALSE(fileExists(home.dataFile(kName)));
    EXPECT_EQ(delegate.getPath().toStdString(), home.dataFile(kName));

    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const std::string& folder : {home.dataFolder(), home.dataFiles()}) {
        const auto permissions = QFileInfo(QString::fromStdString(folder)).permissions();
        // For a file the test user owns, Qt's User bits mirror the Owner bits, so they are masked
        // off. Group and other bits must be clear.
        EXPECT_EQ(permissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), ownerOnly)
            << folder;
    }
}

TEST(DataFileReading, WrittenFileIsOwnerOnly)
{
    ScopedHome home;
    saveThenReadFresh(sampleRecord());
    const auto permissions = QFileInfo(QString::fromStdString(home.dataFile(kName))).permissions();
    // The file gets owner read and write only, with no execute bit, unlike the folders.
    EXPECT_EQ(permissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

struct UnreadableCase {
    const char* what;
    std::string content;
};

// Each of these is discarded on the first read and recreated by the next save.
TEST(DataFileReading, UndecodableFilesAreDeletedAndRecreatedBySave)
{
    ScopedHome home;
    CDataBaseDelegate binder;
    ASSERT_TRUE(binder.useDataBase(kName, true));
    const std::string good = opensslAes(false, R"([{"a":1}])", keyOf(), ivOf());
    // Same IV and a different 16-character key, so deciphering with the delegate's key fails.
    const std::string otherKey = opensslAes(false, R"([{"a":1}])", "0123456789abcdef", ivOf());
    const std::vector<UnreadableCase> cases = {
        {"plain JSON", R"([{"a":1}])"},
        {"under another key", otherKey},
        {"truncated", good.substr(0, good.size() / 2)},
        {"garbage bytes", std::string("\x01\xff\xfe garbage \x00 tail", 18)},
        {"not a whole block", "QUJD"},
    };
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.what);
        writeWhole(home.dataFile(kName), c.content);
        CDataBaseDelegate delegate;
        ASSERT_TRUE(delegate.useDataBase(kName, true));
        // The read still reports true. The bad content is dropped and the file deleted, rather
        // than the read failing.
        EXPECT_TRUE(delegate.openAndReadAll());
        EXPECT_TRUE(delegate.getFirst().empty());
        EXPECT_FALSE(fileExists(home.dataFile(kName)));

        // The same delegate saves after the discard, and a new one reads the value back.
        ASSERT_TRUE(delegate.reSaveOneData({{"x", JsonValue(5)}}));
        CDataBaseDelegate again;
        again.useDataBase(kName, true);
        EXPECT_EQ(again.getFirst()["x"].intValue, 5);
    }
}

// A file far larger than any real one is damaged whatever it holds: it is
// discarded without being read or deciphered, as an undecodable one is.
TEST(DataFileReading, AFileLargerThanTheLargestDataFileIsDiscardedUnread)
{
    ScopedHome home;
    CDataBaseDelegate binder;
    ASSERT_TRUE(binder.useDataBase(kName, true));
    // The limit is a build setting held as text and parsed as a decimal. The loop below needs it
    // to be positive.
    const long long maxBytes = std::strtoll(build_settings::QEV_DATA_FILE_MAX_BYTES, nullptr, 10);
    ASSERT_GT(maxBytes, 0);
    for (const long long size : {maxBytes + 1, 4 * maxBytes}) {
        SCOPED_TRACE(size);
        {
            QFile file(QString::fromStdString(home.dataFile(kName)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Growing the file with resize makes a file of that size without writing its bytes.
            ASSERT_TRUE(file.resize(size)); // sparse: no time spent writing it
        }
        DataBaseDelegate delegate;
        // This folder gives the same path as home.dataFile(kName), which the fileExists check
        // below depends on.
        ASSERT_TRUE(delegate.useDataBaseStd(kName, true, "/.QevremoteDesk/.datas"));
        int transformed = 0;
        // The transform counts its calls, so zero calls proves the oversized content never reached
        // deciphering.
        EXPECT_TRUE(delegate.openAndReadAll([&transformed](const char* text) {
            ++transformed;
            return std::string(text);
        }));
        EXPECT_EQ(transformed, 0) << "the file was read and deciphered";
        EXPECT_TRUE(delegate.getFirst().isEmpty());
        EXPECT_FALSE(fileExists(home.dataFile(kName)));
    }
    // A file of a real size is still read.
    writeWhole(home.dataFile(kName), R"([{"a":1}])");
    DataBaseDelegate fitting;
    ASSERT_TRUE(fitting.useDataBaseStd(kName, true, "/.QevremoteDesk/.datas"));
    EXPECT_EQ(fitting.getFirst().value("a").toInt(), 1);
}

TEST(DataFileReading, EmptyFileAndNonObjectContentGiveAnEmptyRecordAndStay)
{
    ScopedHome home;
    CDataBaseDelegate binder;
    ASSERT_TRUE(binder.useDataBase(kName, true));
    // The three cases are an empty file, a lone object instead of an array, and an array of
    // numbers. Each reads as success with an empty record, and unlike undecodable content the file
    // is kept byte for byte.
    for (const std::string& plain : {std::string(), std::string(R"({"a":1})"), std::string("[1,2]")}) {
        SCOPED_TRACE(plain);
        // An empty file is written empty rather than enciphered.
        const std::string content = plain.empty() ? std::string() : opensslAes(false, plain, keyOf(), ivOf());
        writeWhole(home.dataFile(kName), content);
        CDataBaseDelegate delegate;
        delegate.useDataBase(kName, true);
        EXPECT_TRUE(delegate.openAndReadAll());
        EXPECT_TRUE(delegate.getFirst().empty());
        EXPECT_EQ(readWhole(home.dataFile(kName)), content);
    }
}

TEST(DataFileWriting, NothingToSaveReturnsFalseAndLeavesTheFile)
{
    ScopedHome home;
    saveThenReadFresh(sampleRecord());
    const std::string before = readWhole(home.dataFile(kName));

    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, false));
    // An empty list and an empty record both count as nothing to write, and neither call touches
    // the existing file.
    EXPECT_FALSE(delegate.reSave({}));
    EXPECT_FALSE(delegate.reSaveOneData({}));
    EXPECT_EQ(readWhole(home.dataFile(kName)), before);
}

TEST(DataFileWriting, ListOfOneEmptyRecordWritesOneEmptyObject)
{
    ScopedHome home;
    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, false));
    ASSERT_TRUE(delegate.reSave({Record()}));
    // One empty record still writes an array holding one empty object, unlike the empty list
    // above.
    EXPECT_EQ(opensslAes(true, readWhole(home.dataFile(kName)), keyOf(), ivOf()), "[\n    {\n    }\n]\n");
}

TEST(DataFileWriting, UnboundDelegateNeitherReadsNorWrites)
{
    ScopedHome home;
    CDataBaseDelegate delegate;
    // With no useDataBase call there is no path, so reading and saving both fail.
    EXPECT_FALSE(delegate.openAndReadAll());
    EXPECT_FALSE(delegate.reSaveOneData(sampleRecord()));
}

TEST(DataFileWriting, BindingFailsWhenTheFolderCannotBeMade)
{
    ScopedHome home;
    // A plain file where the data folder should be.
    writeWhole(home.dataFolder(), "not a folder");
    CDataBaseDelegate delegate;
    EXPECT_FALSE(delegate.useDataBase(kName, true));
    EXPECT_TRUE(delegate.getFirst().empty());
    EXPECT_FALSE(delegate.reSaveOneData(sampleRecord()));
    EXPECT_EQ(readWhole(home.dataFolder()), "not a folder");
}

// A write that runs out of room must report false and keep the old file:
// the file-size limit makes the write fail part-way even for root.
TEST(DataFileWriting, FailedWriteReportsFalseAndKeepsTheOldFile)
{
    ScopedHome home;
    saveThenReadFresh(sampleRecord());
    const std::string before = readWhole(home.dataFile(kName));

    Record large;
    large["blob"] = JsonValue(std::string(64 * 1024, 'x'));

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, exceeding the size limit makes the write return an error instead of
    // ending the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // A 4096-byte cap is far below the enciphered 64 KiB blob, so the write fails part-way.
    tight.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);

    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, false));
    const bool saved = delegate.reSaveOneData(large);

    // The limit and the signal handler are restored before any expectation, so later tests run
    // without the cap.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(readWhole(home.dataFile(kName)), before);
    // Hidden is needed because the data file's name starts with a dot. Only that file must remain,
    // so the failed write left no side file.
    const QStringList left = QDir(QString::fromStdString(home.dataFiles())).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{kName}) << "no temporary file stays behind";
}

TEST(DataFileWriting, ReadOnlyFolderReportsFalseAndKeepsTheOldFile)
{
    // Root ignores the missing write bit, so the failure this test needs would not happen.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    ScopedHome home;
    saveThenReadFresh(sampleRecord());
    const std::string before = readWhole(home.dataFile(kName));
    // Removing write permission from the folder blocks creating the new file there.
    QFile::setPermissions(QString::fromStdString(home.dataFiles()), QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    CDataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase(kName, false));
    EXPECT_FALSE(delegate.reSaveOneData({{"a", JsonValue(2)}}));
    QFile::setPermissions(QString::fromStdString(home.dataFiles()),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readWhole(home.dataFile(kName)), before);
}

TEST(DataFileWriting, QtFormsUseTheGivenTransform)
{
    ScopedHome home;
    DataBaseDelegate delegate;
    ASSERT_TRUE(delegate.useDataBase("plain", true, "/sub/folder"));
    const auto upper = [](const char* text) { return QString(text).toUpper().toStdString(); };
    ASSERT_TRUE(delegate.reSaveOneData(QVariantMap{{"k", "v"}}, upper));
    // The transform applies to the whole JSON text, so keys and values are both upper-cased on
    // disk.
    EXPECT_EQ(readWhole(home.path() + "/sub/folder/plain"), "[\n    {\n        \"K\": \"V\"\n    }\n]\n");

    DataBaseDelegate reader;
    ASSERT_TRUE(reader.useDataBase("plain", true, "/sub/folder"));
    // The reader has no transform, so it sees the upper-cased key as stored.
    EXPECT_EQ(reader.getFirst().value("K").toString(), "V");
}

TEST(DataFileAppend, AppendingReadsTheFileAndWritesNothingUntilTheNextSave)
{
    ScopedHome home;
    // A plain delegate on a plain file, through its default identity.
    DataBaseDelegate plain;
    ASSERT_TRUE(plain.createDataBaseIfNoExistStd("plain.json", "/plain"));
    // With the identity transform the file holds plain JSON text.
    ASSERT_TRUE(plain.reSaveOneDataStd({{"a", JsonValue(1)}}, DataBaseDelegate::identity));
    const std::string path = plain.getPath().toStdString();
    const std::string before = readWhole(path);

    DataBaseDelegate appender;
    ASSERT_TRUE(appender.createDataBaseIfNoExistStd("plain.json", "/plain"));
    // Appending reads the file's records and adds this one in memory only. The file changes only
    // at save, which writes the file's record first.
    appender.addDatasNoSaveStd({{"b", JsonValue(2)}});
    EXPECT_EQ(readWhole(path), before) << "nothing written yet";
    ASSERT_TRUE(appender.save(DataBaseDelegate::identity));
    const std::string after = readWhole(path);
    EXPECT_NE(after.find("\"a\": 1"), std::string::npos) << after;
    EXPECT_NE(after.find("\"b\": 2"), std::string::npos) << after;
    EXPECT_LT(after.find("\"a\": 1"), after.find("\"b\": 2")) << "appended after the file's record";
}

TEST(DataFileAppend, AnEncipheredFileIsReadDecipheredAndNeverDeleted)
{
    ScopedHome home;
    CDataBaseDelegate writer;
    ASSERT_TRUE(writer.useDataBase(kName, false));
    ASSERT_TRUE(writer.reSaveOneData(sampleRecord()));
    const std::string before = readWhole(home.dataFile(kName));

    CDataBaseDelegate appender;
    ASSERT_TRUE(appender.useDataBase(kName, true));
    appender.addDatasNoSave({{"c", JsonValue(3)}});
    ASSERT_TRUE(fileExists(home.dataFile(kName)));
    EXPECT_EQ(readWhole(home.dataFile(kName)), before);
    // The first record has the sample's two keys, not the appended record's one, so the deciphered
    // file record comes first.
    EXPECT_EQ(appender.getFirst().size(), 2u) << "the file's record was read and comes first";
}
