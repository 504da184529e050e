// Where the relay sockets live: the user's runtime folder when it is the
// user's alone, otherwise a folder of the user's own in the temporary
// folder, and another one of a fresh name when someone else has taken that
// folder's name. Never a folder another user owns or could write, never a
// link, and never one too long for a socket address.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "engine/rdp/RelaySocketFolder.h"

#include "rdp_test_folders.h"

namespace {

constexpr uid_t kAnotherUser = 65534;

struct FolderFacts {
    bool exists = false;
    bool directory = false;
    bool link = false;
    uid_t owner = 0;
    unsigned mode = 0;
};

FolderFacts factsOf(const std::string& path)
{
    FolderFacts facts;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return facts;
    }
    facts.exists = true;
    facts.directory = S_ISDIR(st.st_mode);
    facts.link = S_ISLNK(st.st_mode);
    facts.owner = st.st_uid;
    facts.mode = st.st_mode & 0777;
    return facts;
}

void expectPrivate(const std::string& folder)
{
    const FolderFacts facts = factsOf(folder);
    EXPECT_TRUE(facts.directory) << folder;
    EXPECT_FALSE(facts.link) << folder;
    EXPECT_EQ(facts.owner, ::geteuid()) << folder;
    EXPECT_EQ(facts.mode, 0700u) << folder;
    EXPECT_TRUE(rdp::RelaySocketFolder::fits(folder)) << folder;
}

bool handToAnotherUser(const std::string& path)
{
    return ::lchown(path.c_str(), kAnotherUser, kAnotherUser) == 0;
}

class RelaySocketFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        temp_ = scratch_ / "tmp";
        ASSERT_EQ(::mkdir(temp_.c_str(), 01777), 0);
        ASSERT_EQ(::chmod(temp_.c_str(), 01777), 0);
        usual_ = temp_ + "/qev-rdp-" + std::to_string(::geteuid());
    }

    // A runtime folder of ours, mode 0700, as a session manager makes it.
    std::string makeRuntimeFolder(const std::string& name, mode_t mode = 0700)
    {
        const std::string folder = scratch_ / name;
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
        return folder;
    }

    rdptest::ScratchFolder scratch_{"rdp-sockdir"};
    std::string temp_;
    std::string usual_;
};

TEST_F(RelaySocketFolderTest, APrivateRuntimeFolderOfOursHoldsTheSockets)
{
    const std::string runtime = makeRuntimeFolder("run");
    rdp::RelaySocketFolder folders(temp_);
    const std::string chosen = folders.choose(runtime.c_str());
    EXPECT_EQ(chosen, runtime + "/qevremotedesk");
    expectPrivate(chosen);
    EXPECT_FALSE(factsOf(usual_).exists) << "the temporary folder was not needed";
    // The same choice for the next connection.
    EXPECT_EQ(folders.choose(runtime.c_str()), chosen);
}

// Each runtime folder that is not the user's alone, or too long, or none:
// the sockets go to the user's own folder in the temporary folder.
TEST_F(RelaySocketFolderTest, ARuntimeFolderThatIsNotOursAloneIsPassedOver)
{
    struct Case {
        const char* what;
        std::string runtime; // empty: none set
        bool needsAnotherUser;
    };
    const std::string open = makeRuntimeFolder("open", 0755);
    const std::string groupWritable = makeRuntimeFolder("group", 0770);
    const std::string theirs = makeRuntimeFolder("theirs");
    const bool othersPossible = handToAnotherUser(theirs);
    const std::string target = makeRuntimeFolder("target");
    const std::string link = scratch_ / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string file = scratch_ / "file";
    ASSERT_TRUE(std::ofstream(file).good());
    // Private, ours, but as deep as a long home folder's runtime folder.
    std::string longRuntime = scratch_.path();
    while (rdp::RelaySocketFolder::fits(longRuntime + "/qevremotedesk")) {
        longRuntime += "/r";
        ASSERT_EQ(::mkdir(longRuntime.c_str(), 0700), 0);
    }

    const Case cases[] = {
        {"none set", "", false},
        {"relative", "run/user", false},
        {"missing", scratch_ / "missing", false},
        {"mode 0755", open, false},
        {"mode 0770", groupWritable, false},
        {"another user's", theirs, true},
        {"a link to a private folder of ours", link, false},
        {"a plain file", file, false},
        {"too long for a socket path", longRuntime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsAnotherUser && !othersPossible) {
            std::printf("%s: skipped, this user cannot give a folder to another\n", c.what);
            continue;
        }
        rdp::RelaySocketFolder folders(temp_);
        const std::string chosen = folders.choose(c.runtime.empty() ? nullptr : c.runtime.c_str());
        EXPECT_EQ(chosen, usual_);
        expectPrivate(chosen);
    }
    // Nothing was made in the folders passed over.
    EXPECT_FALSE(factsOf(target + "/qevremotedesk").exists);
    EXPECT_FALSE(factsOf(theirs + "/qevremotedesk").exists);
    EXPECT_FALSE(factsOf(open + "/qevremotedesk").exists);
    EXPECT_EQ(factsOf(open).mode, 0755u) << "a runtime folder is not ours to narrow";
}

// Another local user may take the temporary folder's name before us: the
// sockets then go to a fresh folder of ours, which the process keeps; what
// they put there is left as it was and never followed.
TEST_F(RelaySocketFolderTest, ATemporaryFolderNameTakenByAnotherGivesAFreshFolderOfOurs)
{
    struct Case {
        const char* what;
        void (*plant)(const std::string& usual, const std::string& elsewhere);
        bool needsAnotherUser;
    };
    const Case cases[] = {
        {"a folder of another user, open to all",
         [](const std::string& usual, const std::string&) {
             ::mkdir(usual.c_str(), 0777);
             ::chmod(usual.c_str(), 0777);
             handToAnotherUser(usual);
         },
         true},
        {"a private folder of another user",
         [](const std::string& usual, const std::string&) {
             ::mkdir(usual.c_str(), 0700);
             handToAnotherUser(usual);
         },
         true},
        {"a link to a folder of ours",
         [](const std::string& usual, const std::string& elsewhere) { ::symlink(elsewhere.c_str(), usual.c_str()); },
         false},
        {"a dangling link",
         [](const std::string& usual, const std::string& elsewhere) {
             ::symlink((elsewhere + "-none").c_str(), usual.c_str());
         },
         false},
        {"a plain file", [](const std::string& usual, const std::string&) { std::ofstream(usual).put('x'); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdptest::ScratchFolder scratch("rdp-sockdir");
        const std::string temp = scratch / "tmp";
        ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
        const std::string usual = temp + "/qev-rdp-" + std::to_string(::geteuid());
        const std::string elsewhere = scratch / "elsewhere";
        ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
        c.plant(usual, elsewhere);
        if (c.needsAnotherUser && factsOf(usual).owner != kAnotherUser) {
            std::printf("%s: skipped, this user cannot give a folder to another\n", c.what);
            continue;
        }
        const FolderFacts planted = factsOf(usual);

        rdp::RelaySocketFolder folders(temp);
        const std::string chosen = folders.choose(nullptr);
        ASSERT_FALSE(chosen.empty());
        EXPECT_NE(chosen, usual);
        EXPECT_EQ(chosen.rfind(usual + "-", 0), 0u) << chosen;
        expectPrivate(chosen);
        EXPECT_EQ(folders.choose(nullptr), chosen) << "a second fresh folder for the same process";

        const FolderFacts after = factsOf(usual);
        EXPECT_EQ(after.owner, planted.owner);
        EXPECT_EQ(after.mode, planted.mode);
        EXPECT_EQ(after.link, planted.link);
        EXPECT_EQ(factsOf(elsewhere).mode, 0755u) << "the link was followed";
    }
}

// A folder of ours under the usual name with a wider mode is narrowed to
// 0700 and used, as every private folder of the engine is.
TEST_F(RelaySocketFolderTest, OurOwnTemporaryFolderWithAWiderModeIsNarrowed)
{
    ASSERT_EQ(::mkdir(usual_.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(usual_.c_str(), 0777), 0);
    rdp::RelaySocketFolder folders(temp_);
    EXPECT_EQ(folders.choose(nullptr), usual_);
    expectPrivate(usual_);
}

// Where even the temporary folder is too long for a socket path there is no
// folder, and the connection fails at once.
TEST_F(RelaySocketFolderTest, NoFolderWhenEvenTheTemporaryFolderIsTooLong)
{
    const std::string longTemp = temp_ + "/" + std::string(sizeof(sockaddr_un::sun_path), 't');
    rdp::RelaySocketFolder folders(longTemp);
    EXPECT_EQ(folders.choose(nullptr), "");
    EXPECT_FALSE(factsOf(longTemp).exists);
}

// The room every chosen folder leaves is the room of the longest name the
// engine gives a socket.
TEST(RelaySocketName, NoConnectionsSocketNameIsLongerThanTheRoomLeftForIt)
{
    EXPECT_LE(rdp::RelaySocketFolder::socketName(std::numeric_limits<long long>::max()).size(),
              rdp::kLongestRelaySocketName);
    EXPECT_LE(rdp::RelaySocketFolder::socketName(std::numeric_limits<long long>::min()).size(),
              rdp::kLongestRelaySocketName);
    EXPECT_EQ(rdp::RelaySocketFolder::socketName(7), "rdp-" + std::to_string(::getpid()) + "-7.sock");
}

} // namespace
