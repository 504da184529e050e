// Where the relay sockets live: the user's runtime folder when it is the
// user's alone, otherwise a folder of the user's own in the temporary
// folder, and another one of a fresh name when someone else has taken that
// folder's name. Never a folder another user owns or could write, never a
// link, and never one too long for a socket address.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "build_slowdown.h"
#include "engine/rdp/transport/RelaySocketFolder.h"
#include "engine/rdp/transport/UnixSocketRelay.h"

#include "ended_program_leftovers.h"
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

// A folder reached through a descriptor may have a name of any length.
enum class ItsName { MustFit, MayBeLong };

void expectPrivate(const std::string& folder, ItsName name = ItsName::MustFit)
{
    const FolderFacts facts = factsOf(folder);
    EXPECT_TRUE(facts.directory) << folder;
    EXPECT_FALSE(facts.link) << folder;
    EXPECT_EQ(facts.owner, ::geteuid()) << folder;
    EXPECT_EQ(facts.mode, 0700u) << folder;
    if (name == ItsName::MustFit) {
        EXPECT_TRUE(rdp::RelaySocketFolder::fits(folder)) << folder;
    }
}

bool handToAnotherUser(const std::string& path)
{
    return ::lchown(path.c_str(), kAnotherUser, kAnotherUser) == 0;
}

// A folder of another user's, open to all. Where this user cannot give one
// away it stays ours, mode 0777: as far from private as theirs.
std::string makeForeignFolder(const std::string& path)
{
    EXPECT_EQ(::mkdir(path.c_str(), 0777), 0) << path;
    EXPECT_EQ(::chmod(path.c_str(), 0777), 0) << path;
    handToAnotherUser(path);
    return path;
}

// Whether folder and other name the same directory, links followed.
bool sameFolder(const std::string& folder, const std::string& other)
{
    struct stat a {};
    struct stat b {};
    return ::stat(folder.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && S_ISDIR(a.st_mode) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isSocketAt(int folder, const std::string& name)
{
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode);
}

// Another user moving their links and folders as fast as they can, from
// its start until its end.
class Bender {
public:
    explicit Bender(std::function<void()> bend)
        : thread_([this, bend = std::move(bend)] {
              while (!stop_) {
                  bend();
                  ++moves_;
              }
          })
    {
        while (moves_ < 10) {
            std::this_thread::yield();
        }
    }
    ~Bender()
    {
        stop_ = true;
        thread_.join();
    }
    long moves() const { return moves_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> moves_{0};
    std::thread thread_;
};

// Points link at target, replacing what it pointed at in one step.
void repoint(const std::string& link, const std::string& target)
{
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) == 0) {
        ::rename(fresh.c_str(), link.c_str());
    }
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

// A private runtime folder of ours holds the sockets, however long its name
// and however many slashes end it: the folder handed out reaches it through
// a descriptor, whose path is short, and a relay binds there.
TEST_F(RelaySocketFolderTest, APrivateRuntimeFolderOfOursHoldsTheSockets)
{
    const std::string runtime = makeRuntimeFolder("run");
    // As deep as a long home folder's runtime folder.
    std::string longRuntime = makeRuntimeFolder("long");
    while (rdp::RelaySocketFolder::fits(longRuntime + "/qevremotedesk")) {
        longRuntime += "/r";
        ASSERT_EQ(::mkdir(longRuntime.c_str(), 0700), 0);
    }
    const struct {
        const char* what;
        std::string runtime;
        std::string folder;
    } cases[] = {
        {"as named", runtime, runtime},
        {"named with trailing slashes", runtime + "//", runtime},
        {"too long for a socket path by its name", longRuntime, longRuntime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rdp::RelaySocketFolder folders(temp_);
        const std::string chosen = folders.choose(c.runtime.c_str());
        const std::string subfolder = c.folder + "/qevremotedesk";
        EXPECT_TRUE(sameFolder(chosen, subfolder)) << chosen;
        EXPECT_TRUE(rdp::RelaySocketFolder::fits(chosen)) << chosen;
        expectPrivate(subfolder, ItsName::MayBeLong);
        // The same folder for the next connection.
        EXPECT_EQ(folders.choose(c.runtime.c_str()), chosen);

        rdp::UnixSocketRelay relay(nullptr, [](const rdp::UpstreamRequest&) { return -1; });
        ASSERT_TRUE(relay.start(chosen, rdp::RelaySocketFolder::socketName(1)));
        EXPECT_EQ(factsOf(subfolder + "/" + rdp::RelaySocketFolder::socketName(1)).exists, true);
        relay.stop();
        EXPECT_FALSE(factsOf(subfolder + "/" + rdp::RelaySocketFolder::socketName(1)).exists);
    }
    EXPECT_FALSE(factsOf(usual_).exists) << "the temporary folder was not needed";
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

    const Case cases[] = {
        {"none set", "", false},
        {"relative", "run/user", false},
        {"missing", scratch_ / "missing", false},
        {"mode 0755", open, false},
        {"mode 0770", groupWritable, false},
        {"another user's", theirs, true},
        {"a link to a private folder of ours", link, false},
        // A trailing slash, or a dot after it, follows the link whatever
        // the last part is checked for.
        {"that link, named with a trailing slash", link + "/", false},
        {"that link, named with two trailing slashes", link + "//", false},
        {"that link, named with a dot after it", link + "/.", false},
        {"a plain file", file, false},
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

// Another user bends the runtime folder's name while connections choose
// their folder and bind: a link flipped between a private folder of ours and
// a folder of theirs, named with a trailing slash or as a parent, or the
// runtime folder exchanged with one of theirs inside a parent of theirs. No
// round binds a socket in their folder, and nothing of ours is made there.
TEST_F(RelaySocketFolderTest, ANameBentDuringTheChoiceNeverPutsASocketInAnotherUsersFolder)
{
    struct Attack {
        std::string runtime; // XDG_RUNTIME_DIR as the program sees it
        std::string foreign; // their folder the name is bent to
        std::function<void()> bend;
    };
    struct Case {
        const char* what;
        Attack (*plant)(const rdptest::ScratchFolder& scratch);
    };
    const Case cases[] = {
        {"a link named with a trailing slash, flipped",
         [](const rdptest::ScratchFolder& scratch) {
             const std::string ours = scratch / "ours";
             EXPECT_EQ(::mkdir(ours.c_str(), 0700), 0);
             const std::string theirs = makeForeignFolder(scratch / "theirs");
             const std::string link = scratch / "link";
             EXPECT_EQ(::symlink(ours.c_str(), link.c_str()), 0);
             auto toOurs = std::make_shared<bool>(false);
             return Attack{link + "/", theirs, [=] {
                               repoint(link, *toOurs ? ours : theirs);
                               *toOurs = !*toOurs;
                           }};
         }},
        {"a parent link, flipped",
         [](const rdptest::ScratchFolder& scratch) {
             const std::string ours = scratch / "a";
             EXPECT_EQ(::mkdir(ours.c_str(), 0755), 0);
             EXPECT_EQ(::mkdir((ours + "/run").c_str(), 0700), 0);
             const std::string theirs = makeForeignFolder(scratch / "b");
             makeForeignFolder(theirs + "/run");
             const std::string link = scratch / "link";
             EXPECT_EQ(::symlink(ours.c_str(), link.c_str()), 0);
             auto toOurs = std::make_shared<bool>(false);
             return Attack{link + "/run", theirs + "/run", [=] {
                               repoint(link, *toOurs ? ours : theirs);
                               *toOurs = !*toOurs;
                           }};
         }},
        {"the runtime folder exchanged with theirs by the parent's owner",
         [](const rdptest::ScratchFolder& scratch) {
             const std::string parent = makeForeignFolder(scratch / "parent");
             const std::string run = parent + "/run";
             EXPECT_EQ(::mkdir(run.c_str(), 0700), 0);
             const std::string theirs = makeForeignFolder(parent + "/theirs");
             return Attack{run, theirs,
                           [=] { ::renameat2(AT_FDCWD, run.c_str(), AT_FDCWD, theirs.c_str(), RENAME_EXCHANGE); }};
         }},
    };
    constexpr int kRounds = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rdptest::ScratchFolder scratch("rdp-sockdir");
        const std::string temp = scratch / "tmp";
        ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(temp.c_str(), 01777), 0);
        const Attack attack = c.plant(scratch);
        // Their folder wherever it is moved to.
        const int foreign = ::open(attack.foreign.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(foreign, 0);

        int inTheirs = 0;
        int inOurs = 0;
        rdp::RelaySocketFolder folders(temp);
        long moves = 0;
        {
            Bender bender(attack.bend);
            for (int round = 0; round < kRounds; ++round) {
                const std::string chosen = folders.choose(attack.runtime.c_str());
                const std::string name = rdp::RelaySocketFolder::socketName(round);
                rdp::UnixSocketRelay relay(nullptr, [](const rdp::UpstreamRequest&) { return -1; });
                if (chosen.empty() || !relay.start(chosen, name)) {
                    continue;
                }
                if (isSocketAt(foreign, "qevremotedesk/" + name) || isSocketAt(foreign, name)) {
                    ++inTheirs;
                    ::unlinkat(foreign, ("qevremotedesk/" + name).c_str(), 0);
                } else if (chosen.rfind(temp, 0) != 0) {
                    ++inOurs;
                }
                relay.stop();
            }
            moves = bender.moves();
        }
        std::printf("%s: %d of %d sockets bound in their folder, %d in the runtime folder of ours, %ld moves\n", c.what,
                    inTheirs, kRounds, inOurs, moves);
        EXPECT_EQ(inTheirs, 0);
        struct stat st {};
        EXPECT_NE(::fstatat(foreign, "qevremotedesk", &st, AT_SYMLINK_NOFOLLOW), 0)
            << "a folder of ours was made in theirs";
        ::close(foreign);
    }
}

// The runtime folder's parent belongs to another user, who renames our
// runtime folder away once the relay is bound and puts a folder of theirs,
// listening at the socket's old path, in its place. FreeRDP's connect still
// reaches our relay, and the relay's end removes our socket, not theirs.
TEST_F(RelaySocketFolderTest, AParentRenamedAfterTheBindLeavesFreeRdpsPathOnOurSocket)
{
    const std::string parent = makeForeignFolder(scratch_ / "parent");
    const std::string run = parent + "/run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    rdp::RelaySocketFolder folders(temp_);
    const std::string chosen = folders.choose(run.c_str());
    ASSERT_TRUE(sameFolder(chosen, run + "/qevremotedesk")) << chosen;
    const std::string name = rdp::RelaySocketFolder::socketName(1);
    rdp::UnixSocketRelay relay(nullptr, [](const rdp::UpstreamRequest&) { return -1; });
    ASSERT_TRUE(relay.start(chosen, name));

    const std::string moved = parent + "/moved";
    ASSERT_EQ(::rename(run.c_str(), moved.c_str()), 0);
    makeForeignFolder(run);
    makeForeignFolder(run + "/qevremotedesk");
    const std::string theirPath = run + "/qevremotedesk/" + name;
    const int theirs = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, theirPath.c_str(), theirPath.size() + 1);
    ASSERT_EQ(::bind(theirs, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(theirs, 8), 0);

    const int freerdp = rdptest::connectUnix(relay.path());
    EXPECT_GE(freerdp, 0);
    const auto deadline = std::chrono::steady_clock::now() + build_slowdown::scaled(std::chrono::seconds(2));
    while (relay.connectionsAccepted() == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{theirs, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) {
            break; // theirs took it
        }
    }
    EXPECT_EQ(relay.connectionsAccepted(), 1) << "FreeRDP's connect did not reach the relay";
    pollfd p{theirs, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "FreeRDP's connect reached the other user's socket";
    EXPECT_TRUE(factsOf(moved + "/qevremotedesk/" + name).exists) << "our socket is not in our folder";

    relay.stop();
    EXPECT_FALSE(factsOf(moved + "/qevremotedesk/" + name).exists) << "our socket stayed";
    EXPECT_TRUE(factsOf(theirPath).exists) << "their socket was removed";
    if (freerdp >= 0) {
        ::close(freerdp);
    }
    ::close(theirs);
}

// A killed program leaves its socket behind; the next choice of either folder
// removes it, and keeps the socket of a process that still runs.
TEST_F(RelaySocketFolderTest, EachFolderChosenLosesTheSocketsOfEndedProgramsOnly)
{
    const std::string runtime = makeRuntimeFolder("run");
    ASSERT_EQ(::mkdir((runtime + "/qevremotedesk").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(usual_.c_str(), 0700), 0);
    const struct {
        const char* what;
        const char* runtime;
        std::string folder;
    } roads[] = {
        {"runtime folder", runtime.c_str(), runtime + "/qevremotedesk"},
        {"temporary folder", nullptr, usual_},
    };
    const pid_t ended = rdptest::endedProcess();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        const std::string dead = road.folder + "/rdp-" + std::to_string(ended) + "-1.sock";
        const std::string live = road.folder + "/rdp-" + std::to_string(::getppid()) + "-1.sock";
        rdptest::leaveSocketFile(dead);
        rdptest::leaveSocketFile(live);
        rdp::RelaySocketFolder folders(temp_);
        ASSERT_FALSE(folders.choose(road.runtime).empty());
        EXPECT_FALSE(factsOf(dead).exists) << "the ended program's socket stayed";
        EXPECT_TRUE(factsOf(live).exists) << "a running process's socket was removed";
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
