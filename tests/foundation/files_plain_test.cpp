// The plain file helpers: home folder, existence, folder creation, whole-file
// reads and writes, folder listing.

#include "data_test_support.h"

#include "foundation/files/FileUtils.h"

#include <gtest/gtest.h>

// getHomePath is expected to give back exactly the path this ScopedHome reports, with nothing
// added or trimmed.
TEST(FilesPlain, HomePathFollowsHome)
{
    ScopedHome home;
    EXPECT_EQ(FileUtils::getHomePath(), home.path());
}

TEST(FilesPlain, ExistenceTellsFilesFromFolders)
{
    ScopedHome home;
    writeWhole(home.path() + "/f", "x");
    EXPECT_TRUE(FileUtils::existFile(home.path() + "/f"));
    EXPECT_FALSE(FileUtils::existDir(home.path() + "/f"));
    // existFile is also true for a folder, while existDir is false for a plain file, so only
    // existDir tells the two apart.
    EXPECT_TRUE(FileUtils::existFile(home.path()));
    EXPECT_TRUE(FileUtils::existDir(home.path()));
    EXPECT_FALSE(FileUtils::existFile(home.path() + "/missing"));
    EXPECT_FALSE(FileUtils::existDir(home.path() + "/missing"));
}

TEST(FilesPlain, MkPathCreatesParentsAndReportsFailure)
{
    ScopedHome home;
    // Three missing levels a, b and c are made in one call, and a second call on the same existing
    // folder must still return true.
    EXPECT_TRUE(FileUtils::mkPathIfNotExist(home.path() + "/a/b/c"));
    EXPECT_TRUE(FileUtils::existDir(home.path() + "/a/b/c"));
    EXPECT_TRUE(FileUtils::mkPathIfNotExist(home.path() + "/a/b/c")) << "an existing folder is fine";

    writeWhole(home.path() + "/plain", "x");
    // Creating beneath a plain file must return false, and so must an empty path.
    EXPECT_FALSE(FileUtils::mkPathIfNotExist(home.path() + "/plain/sub")) << "a file is in the way";
    EXPECT_FALSE(FileUtils::mkPathIfNotExist(""));
}

TEST(FilesPlain, DelFileRemovesOnlyWhatExists)
{
    ScopedHome home;
    writeWhole(home.path() + "/f", "x");
    EXPECT_TRUE(FileUtils::delFile(home.path() + "/f"));
    EXPECT_FALSE(FileUtils::existFile(home.path() + "/f"));
    // A second delete of the same file returns false, so the result reports whether something was
    // actually removed.
    EXPECT_FALSE(FileUtils::delFile(home.path() + "/f"));
}

TEST(FilesPlain, ReadFileAndFileBytes)
{
    ScopedHome home;
    // The content is built with an explicit length of 3 so that the embedded zero byte is kept.
    writeWhole(home.path() + "/three", std::string("a\0c", 3));
    EXPECT_EQ(FileUtils::readFile(home.path() + "/three"), (std::vector<char>{'a', '\0', 'c'}));
    // fileBytes gives the same bytes plus one trailing zero: 3 bytes of content yield 4, and an
    // empty file yields just the zero.
    EXPECT_EQ(FileUtils::fileBytes(home.path() + "/three"), (std::vector<char>{'a', '\0', 'c', '\0'}));

    writeWhole(home.path() + "/empty", "");
    EXPECT_TRUE(FileUtils::readFile(home.path() + "/empty").empty());
    EXPECT_EQ(FileUtils::fileBytes(home.path() + "/empty"), std::vector<char>{'\0'});

    // For a missing path or a folder, fileBytes is empty rather than a lone zero, which is how a
    // failed read differs from an empty file.
    EXPECT_TRUE(FileUtils::readFile(home.path() + "/missing").empty());
    EXPECT_TRUE(FileUtils::fileBytes(home.path() + "/missing").empty());
    EXPECT_TRUE(FileUtils::fileBytes(home.path()).empty()) << "a folder cannot be read as a file";
}

TEST(FilesPlain, FilesListsNamesCaseInsensitivelyWithoutHiddenOnes)
{
    ScopedHome home;
    const std::string folder = home.path() + "/list";
    ASSERT_TRUE(FileUtils::mkPathIfNotExist(folder + "/sub"));
    writeWhole(folder + "/B.txt", "");
    writeWhole(folder + "/a.txt", "");
    writeWhole(folder + "/.hidden", "");
    // a.txt comes before B.txt even though 'B' is below 'a' in byte order, so names are compared
    // ignoring case. The folder sub is listed, ".hidden" is left out, and "." and ".." still
    // appear first.
    EXPECT_EQ(FileUtils::files(folder), (std::vector<std::string>{".", "..", "a.txt", "B.txt", "sub"}));
    EXPECT_TRUE(FileUtils::files(home.path() + "/missing").empty());
}

TEST(FilesPlain, WriteToFileWithAndWithoutTrailingSlash)
{
    ScopedHome home;
    const std::string folder = home.path() + "/new/folder";
    // The folder new/folder does not exist yet, so writeToFile must create it. With or without a
    // trailing slash, the same file port is written.
    ASSERT_TRUE(FileUtils::writeToFile("first", folder, "port"));
    EXPECT_EQ(readWhole(folder + "/port"), "first");
    ASSERT_TRUE(FileUtils::writeToFile("2nd", folder + "/", "port"));
    EXPECT_EQ(readWhole(folder + "/port"), "2nd") << "same file, old content replaced";
    // Empty content still creates the file.
    ASSERT_TRUE(FileUtils::writeToFile("", folder, "empty"));
    EXPECT_EQ(readWhole(folder + "/empty"), "");
}

TEST(FilesPlain, WriteToFileFailsWhenTheFileCannotBeOpened)
{
    ScopedHome home;
    ASSERT_TRUE(FileUtils::mkPathIfNotExist(home.path() + "/dir/name"));
    // A folder with the target's name makes the open fail, and the call returns false.
    EXPECT_FALSE(FileUtils::writeToFile("x", home.path() + "/dir", "name")) << "a folder is in the way";
    writeWhole(home.path() + "/file", "");
    EXPECT_FALSE(FileUtils::writeToFile("x", home.path() + "/file", "name")) << "the folder is a file";
}
