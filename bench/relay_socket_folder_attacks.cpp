// Another local user against the folder of the relay sockets: over N rounds
// of choosing the folder (RelaySocketFolder) and binding a relay there
// (UnixSocketRelay), as each connection does, while a process of the user
// nobody bends the names it can:
//   trailing slash   XDG_RUNTIME_DIR names their link with a trailing "/",
//                    flipped between a private folder of ours and theirs;
//   flipped link     a parent of XDG_RUNTIME_DIR is their link, flipped the
//                    same way;
//   renamed parent   XDG_RUNTIME_DIR lies in a folder of theirs, where they
//                    exchange it with a folder of theirs;
//   /tmp road        no XDG_RUNTIME_DIR; they plant a link to a folder of
//                    theirs, or a folder of theirs, at /tmp/qev-rdp-<uid>
//                    whenever the name is free (each round frees it).
// It prints, per attack, the sockets bound in a folder of theirs (target:
// none) and those bound in the runtime folder; it exits non-zero when any
// socket was bound in a folder of theirs. Needs root, to run the other user.
//
//   relay_socket_folder_attacks [--rounds N]
#include <fcntl.h>
#include <grp.h>
#include <libgen.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/rdp/transport/RelaySocketFolder.h"
#include "engine/rdp/transport/UnixSocketRelay.h"

namespace {

constexpr uid_t kNobody = 65534;

void makeFolder(const std::string& path, mode_t mode, uid_t owner)
{
    ::mkdir(path.c_str(), mode);
    ::chmod(path.c_str(), mode);
    ::chown(path.c_str(), owner, owner);
}

void repoint(const std::string& link, const std::string& target)
{
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) == 0) {
        ::rename(fresh.c_str(), link.c_str());
    }
}

bool isSocketAt(int folder, const std::string& name)
{
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode);
}

struct Attack {
    const char* name;
    std::string runtime;                // empty: none set
    std::string foreign;                // the folder of theirs the names are bent to
    std::function<void(unsigned)> move; // their move of the given number
};

// The other user: a process of nobody's that moves until it is killed.
pid_t startOtherUser(const Attack& attack)
{
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(3);
    }
    for (unsigned step = 0;; ++step) {
        attack.move(step);
    }
}

struct Tally {
    int inTheirs = 0;
    int inRuntime = 0;
};

Tally runRounds(const Attack& attack, const std::string& temp, int rounds)
{
    Tally tally;
    const int foreign = ::open(attack.foreign.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const pid_t other = startOtherUser(attack);
    const std::string usual = temp + "/qev-rdp-" + std::to_string(::geteuid());
    for (int round = 0; round < rounds; ++round) {
        rdp::RelaySocketFolder folders(temp);
        const std::string chosen = folders.choose(attack.runtime.empty() ? nullptr : attack.runtime.c_str());
        const std::string name = rdp::RelaySocketFolder::socketName(round);
        rdp::UnixSocketRelay relay(nullptr, [](const rdp::UpstreamRequest&) { return -1; });
        if (!chosen.empty() && relay.start(chosen, name)) {
            std::string parent = relay.path();
            parent = ::dirname(parent.data());
            struct stat holder {};
            const bool theirHolder = ::stat(parent.c_str(), &holder) == 0 && holder.st_uid != ::geteuid();
            if (isSocketAt(foreign, "qevremotedesk/" + name) || isSocketAt(foreign, name) || theirHolder) {
                ++tally.inTheirs;
                ::unlinkat(foreign, ("qevremotedesk/" + name).c_str(), 0);
                ::unlinkat(foreign, name.c_str(), 0);
            } else if (chosen.rfind(temp, 0) != 0) {
                ++tally.inRuntime;
            }
            relay.stop();
        }
        if (attack.runtime.empty()) {
            // The name is free again for the next round's race.
            struct stat st {};
            if (::lstat(usual.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
                ::rmdir(usual.c_str());
            }
            if (chosen.rfind(usual + "-", 0) == 0) {
                ::rmdir(chosen.c_str());
            }
        }
    }
    ::kill(other, SIGKILL);
    int status = 0;
    ::waitpid(other, &status, 0);
    ::close(foreign);
    return tally;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::atoi(argv[i + 1]);
        }
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "relay_socket_folder_attacks needs root, to run the other user (nobody)\n");
        return 2;
    }
    char pattern[] = "/tmp/qev-attacks-XXXXXX";
    if (!::mkdtemp(pattern)) {
        return 2;
    }
    const std::string scratch = pattern;
    ::chmod(scratch.c_str(), 0755);
    const std::string evil = scratch + "/evil";
    makeFolder(evil, 0755, kNobody);
    const std::string temp = scratch + "/tmp";
    makeFolder(temp, 01777, 0);

    // trailing slash
    const std::string ours = scratch + "/ours";
    makeFolder(ours, 0700, ::geteuid());
    const std::string theirs = evil + "/theirs";
    makeFolder(theirs, 0777, kNobody);
    const std::string link = evil + "/link";
    ::symlink(ours.c_str(), link.c_str());
    ::lchown(link.c_str(), kNobody, kNobody);
    // flipped link
    const std::string oursParent = scratch + "/a";
    makeFolder(oursParent, 0755, ::geteuid());
    makeFolder(oursParent + "/run", 0700, ::geteuid());
    const std::string theirsParent = evil + "/b";
    makeFolder(theirsParent, 0755, kNobody);
    makeFolder(theirsParent + "/run", 0777, kNobody);
    const std::string parentLink = evil + "/plink";
    ::symlink(oursParent.c_str(), parentLink.c_str());
    ::lchown(parentLink.c_str(), kNobody, kNobody);
    // renamed parent
    const std::string parent = evil + "/p";
    makeFolder(parent, 0777, kNobody);
    makeFolder(parent + "/run", 0700, ::geteuid());
    makeFolder(parent + "/theirs", 0777, kNobody);
    // /tmp road
    const std::string theirsInTemp = evil + "/t";
    makeFolder(theirsInTemp, 0777, kNobody);
    const std::string usual = temp + "/qev-rdp-" + std::to_string(::geteuid());

    const std::vector<Attack> attacks = {
        {"trailing slash", link + "/", theirs, [=](unsigned step) { repoint(link, step % 2 ? ours : theirs); }},
        {"flipped link", parentLink + "/run", theirsParent + "/run",
         [=](unsigned step) { repoint(parentLink, step % 2 ? oursParent : theirsParent); }},
        {"renamed parent", parent + "/run", parent + "/theirs",
         [=](unsigned) {
             ::renameat2(AT_FDCWD, (parent + "/run").c_str(), AT_FDCWD, (parent + "/theirs").c_str(), RENAME_EXCHANGE);
         }},
        {"/tmp road", "", theirsInTemp,
         // A link of theirs, then a folder of theirs, each left a while;
         // in the sticky /tmp they can remove only what is theirs.
         [=](unsigned step) {
             switch (step % 4) {
             case 0:
                 ::symlink(theirsInTemp.c_str(), usual.c_str());
                 break;
             case 1:
                 ::unlink(usual.c_str());
                 break;
             case 2:
                 ::mkdir(usual.c_str(), 0777);
                 ::chmod(usual.c_str(), 0777);
                 break;
             default:
                 ::rmdir(usual.c_str());
             }
         }},
    };
    int failed = 0;
    std::printf("%-16s %10s %22s %24s\n", "attack", "rounds", "bound in their folder", "bound in runtime folder");
    for (const Attack& attack : attacks) {
        const Tally tally = runRounds(attack, temp, rounds);
        std::printf("%-16s %10d %22d %24d\n", attack.name, rounds, tally.inTheirs, tally.inRuntime);
        failed += tally.inTheirs;
    }
    std::printf("target: 0 sockets bound in a folder of theirs\n");
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return failed == 0 ? 0 : 1;
}
