// The local web service's certificate files and its processes: the PEM
// checks before anything is written, atomic files with narrow modes, and
// stopping exactly our own copies of the program (real processes: copies of
// sleep under the program's name, and decoys).
#include "app/support/startup_test_support.h"
#include "app/test_certificates.h"
#include "app/update/WebServiceCertificate.h"
#include "app/update/WebServiceProcess.h"
#include "build_settings.h"
#include "build_slowdown.h"
#include "foundation/log/CommonLog.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The process environment, passed to each posix_spawn.
extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace certificate = web_service_certificate;

// mkdtemp fills in the Xs in place, and the name is copied into the returned string before the
// array goes; an empty string means the folder could not be made.
std::string makeTempFolder()
{
    char pattern[] = "/tmp/web_service_test_XXXXXX";
    return ::mkdtemp(pattern) ? pattern : "";
}

// Runs rm -rf as an argument list, without a shell, and waits for it to finish.
void removeTree(const std::string& folder)
{
    pid_t pid = 0;
    const char* argv[] = {"/usr/bin/rm", "-rf", folder.c_str(), nullptr};
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        ::waitpid(pid, nullptr, 0);
    }
}

// Names beginning with a dot are skipped, so ".", ".." and hidden files never count.
int entriesOf(const std::string& folder)
{
    int count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        ::closedir(dir);
    }
    return count;
}

// The permission bits together with the setuid, setgid and sticky bits; 0 when stat fails, so a
// missing path reads as mode 0.
mode_t modeOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// --- Certificate files ---------------------------------------------------

class CertificateFilesTest : public ::testing::Test {
protected:
    // Each test gets a fresh root; the .cer folder under it is not made here, so install has to
    // create it.
    void SetUp() override
    {
        root = makeTempFolder();
        files.folder = root + "/.cer";
        files.certificateName = "localhost.qevremote.example.pem";
        files.keyName = "localhost.qevremote.example.key";
    }
    void TearDown() override { removeTree(root); }

    std::string root;
    certificate::Files files;
};

TEST_F(CertificateFilesTest, AMatchingPairIsInstalledWithNarrowModes)
{
    const TestCertificate pair = test_certificates::make("localhost.qevremote.example");
    const std::optional<std::string> hash = certificate::install(files, pair.certificatePem, pair.keyPem, "5");
    ASSERT_TRUE(hash);
    EXPECT_EQ(readTextFile(files.certificatePath()), pair.certificatePem);
    EXPECT_EQ(readTextFile(files.keyPath()), pair.keyPem);
    EXPECT_EQ(readTextFile(files.folder + "/cerVersion"), "5");
    EXPECT_EQ(modeOf(files.folder), 0700u);
    EXPECT_EQ(modeOf(files.keyPath()), 0600u);
    // The hash is that of the two PEM texts, and reading the installed files gives the same hash
    // again.
    EXPECT_EQ(*hash, certificate::hashOf(pair.certificatePem, pair.keyPem));
    EXPECT_EQ(certificate::hashOfFiles(files), hash);
    EXPECT_EQ(hash->size(), 88u);
}

TEST_F(CertificateFilesTest, ABadPairChangesNothingOnDisk)
{
    const TestCertificate old = test_certificates::make("old");
    ASSERT_TRUE(certificate::install(files, old.certificatePem, old.keyPem, "4"));
    const TestCertificate other = test_certificates::make("other");
    const TestCertificate fresh = test_certificates::make("fresh");
    struct Case {
        const char* what;
        std::string certificatePem;
        std::string keyPem;
    };
    // Each case is refused twice over: checkPair returns a non-empty message and install returns
    // nothing. Meanwhile the pair and version installed before stay byte for byte.
    const Case cases[] = {
        {"empty both", "", ""},
        {"empty certificate", "", fresh.keyPem},
        {"empty key", fresh.certificatePem, ""},
        {"garbage", "\x9e\x01garbage", "not a key"},
        {"key of another certificate", fresh.certificatePem, other.keyPem},
        {"certificate twice", fresh.certificatePem, fresh.certificatePem},
        {"enciphered key", fresh.certificatePem, test_certificates::encryptedKey(fresh.keyPem)},
        {"truncated certificate", fresh.certificatePem.substr(0, fresh.certificatePem.size() / 2), fresh.keyPem},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(certificate::checkPair(c.certificatePem, c.keyPem).empty()) << c.what;
        EXPECT_FALSE(certificate::install(files, c.certificatePem, c.keyPem, "9")) << c.what;
        EXPECT_EQ(readTextFile(files.certificatePath()), old.certificatePem) << c.what;
        EXPECT_EQ(readTextFile(files.keyPath()), old.keyPem) << c.what;
        EXPECT_EQ(readTextFile(files.folder + "/cerVersion"), "4") << c.what;
    }
    // Nothing half written stays beside the files.
    EXPECT_EQ(entriesOf(files.folder), 3);
}

TEST_F(CertificateFilesTest, TheHashFollowsTheFilesAndNeedsBoth)
{
    const TestCertificate pair = test_certificates::make("a");
    const std::optional<std::string> hash = certificate::install(files, pair.certificatePem, pair.keyPem, "1");
    ASSERT_TRUE(hash);
    // One added newline changes the hash, and with the key file gone there is no hash at all.
    writeTextFile(files.keyPath(), pair.keyPem + "\n");
    EXPECT_NE(certificate::hashOfFiles(files), hash);
    std::remove(files.keyPath().c_str());
    EXPECT_EQ(certificate::hashOfFiles(files), std::nullopt);
}

// A certificate or key file of 100 MB (sparse) is damaged: it is not read,
// and the hash no longer matches, so the certificate is asked for again.
TEST_F(CertificateFilesTest, AFileLargerThanAnyPemFileIsNotRead)
{
    const TestCertificate pair = test_certificates::make("a");
    const std::optional<std::string> hash = certificate::install(files, pair.certificatePem, pair.keyPem, "1");
    ASSERT_TRUE(hash);
    // The build setting is a decimal string, parsed here as the largest size a PEM file may have.
    const std::size_t maxBytes = std::strtoull(build_settings::QEV_PEM_FILE_MAX_BYTES, nullptr, 10);
    for (const std::string& path : {files.certificatePath(), files.keyPath()}) {
        SCOPED_TRACE(path);
        const std::string text = readTextFile(path);
        // 100 << 20 is 104857600 bytes. Extending with truncate writes no data, so the file is
        // sparse and quick to make. hashOfFiles must answer within the scaled 50 ms with a hash
        // unlike the installed one.
        ASSERT_EQ(::truncate(path.c_str(), 100 << 20), 0);
        const auto started = std::chrono::steady_clock::now();
        const std::optional<std::string> damaged = certificate::hashOfFiles(files);
        const auto took = std::chrono::steady_clock::now() - started;
        std::printf("a 100 MB file: hashed in %ld us\n",
                    static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
        EXPECT_LT(took, build_slowdown::scaled(std::chrono::milliseconds(50)));
        ASSERT_TRUE(damaged);
        EXPECT_NE(*damaged, *hash);
        // The largest a PEM file may be is still read: its text counts.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(maxBytes)), 0);
        EXPECT_EQ(certificate::hashOfFiles(files), hash);
        writeTextFile(path, text);
    }
    EXPECT_EQ(certificate::hashOfFiles(files), hash);
}

// chmod follows mkdir because the umask may have cut the requested 0777.
TEST_F(CertificateFilesTest, AnExistingWideFolderIsNarrowed)
{
    ASSERT_EQ(::mkdir(files.folder.c_str(), 0777), 0);
    ::chmod(files.folder.c_str(), 0777);
    const TestCertificate pair = test_certificates::make("a");
    ASSERT_TRUE(certificate::install(files, pair.certificatePem, pair.keyPem, "1"));
    EXPECT_EQ(modeOf(files.folder), 0700u);
}

// An older installation left the folder and the key readable by others: the
// modes are narrowed where they are found, the certificate stays readable.
TEST_F(CertificateFilesTest, WideModesLeftByAnOlderInstallationAreNarrowed)
{
    const TestCertificate pair = test_certificates::make("a");
    ASSERT_EQ(::mkdir(files.folder.c_str(), 0755), 0);
    ::chmod(files.folder.c_str(), 0755);
    writeTextFile(files.certificatePath(), pair.certificatePem);
    writeTextFile(files.keyPath(), pair.keyPem);
    ::chmod(files.certificatePath().c_str(), 0644);
    ::chmod(files.keyPath().c_str(), 0644);
    // Only the folder and the key are narrowed; the certificate keeps 0644, and the key's text is
    // left as it was.
    EXPECT_TRUE(certificate::narrowModes(files));
    EXPECT_EQ(modeOf(files.folder), 0700u);
    EXPECT_EQ(modeOf(files.keyPath()), 0600u);
    EXPECT_EQ(modeOf(files.certificatePath()), 0644u);
    EXPECT_EQ(readTextFile(files.keyPath()), pair.keyPem);
    // Already narrow, or not there at all: nothing to do.
    EXPECT_TRUE(certificate::narrowModes(files));
    removeTree(files.folder);
    EXPECT_TRUE(certificate::narrowModes(files));
}

// A key its owner cannot read (0044) in a folder it cannot list (0333), as
// the owner (root is made the user nobody for it, in a child, where the
// modes bind it): both are narrowed without being read.
TEST_F(CertificateFilesTest, AKeyItsOwnerCannotReadIsNarrowedToo)
{
    ASSERT_EQ(::mkdir(files.folder.c_str(), 0700), 0);
    writeTextFile(files.keyPath(), "key");
    const uid_t nobody = 65534;
    // As root, the folder and key are handed to uid 65534, and the root folder is opened to 0755
    // so that user can reach .cer. Root passes over mode bits, so the check must run as that user
    // in a forked child.
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
        ASSERT_EQ(::chown(files.folder.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(files.keyPath().c_str(), nobody, nobody), 0);
    }
    // 0044 gives group and others read but the owner nothing; 0333 lets the owner enter and write
    // the folder but not list it.
    ASSERT_EQ(::chmod(files.keyPath().c_str(), 0044), 0);
    ASSERT_EQ(::chmod(files.folder.c_str(), 0333), 0);
    bool narrowed = false;
    if (asRoot) {
        // Made before the fork.
        const certificate::Files owned = files;
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is set before the user, since after giving up root the process could no
            // longer change its group. Exit code 2 marks that step failing, 1 a false result.
            if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) {
                ::_exit(2);
            }
            ::_exit(certificate::narrowModes(owned) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        narrowed = WEXITSTATUS(status) == 0;
    } else {
        // Not root: the current user owns the files already.
        narrowed = certificate::narrowModes(files);
    }
    EXPECT_TRUE(narrowed);
    EXPECT_EQ(modeOf(files.folder), 0700u);
    EXPECT_EQ(modeOf(files.keyPath()), 0600u);
}

TEST_F(CertificateFilesTest, AKeyThatIsALinkIsNotFollowed)
{
    const std::string elsewhere = root + "/elsewhere";
    writeTextFile(elsewhere, "x");
    ::chmod(elsewhere.c_str(), 0644);
    ASSERT_EQ(::mkdir(files.folder.c_str(), 0700), 0);
    // narrowModes must not chmod through the link, so the target keeps 0644.
    ASSERT_EQ(::symlink(elsewhere.c_str(), files.keyPath().c_str()), 0);
    certificate::narrowModes(files);
    EXPECT_EQ(modeOf(elsewhere), 0644u);
}

// --- Processes -----------------------------------------------------------

class WebServiceProcessTest : public ::testing::Test {
protected:
    void SetUp() override { folder = makeTempFolder(); }
    // Every child still recorded is killed and reaped; endingSignal drops the children it reaps,
    // so none is waited for twice.
    void TearDown() override
    {
        for (const pid_t pid : children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        removeTree(folder);
    }

    // A copy of sleep under the name, so the executable's name is exactly it.
    std::string programNamed(const std::string& name)
    {
        // cp runs as a child and is waited for, so the copy is complete before run starts it.
        // EXPECT is used rather than ASSERT because this function returns a value.
        const std::string path = folder + "/" + name;
        const char* argv[] = {"/usr/bin/cp", "/usr/bin/sleep", path.c_str(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        ::waitpid(pid, nullptr, 0);
        return path;
    }
    pid_t run(const std::vector<std::string>& arguments, bool ignoreTerm = false)
    {
        std::vector<char*> argv;
        for (const std::string& part : arguments) {
            argv.push_back(const_cast<char*>(part.c_str()));
        }
        argv.push_back(nullptr);
        // The bare built-in name starts /usr/bin/sleep with that argv[0]: a decoy whose command
        // line carries the name but whose executable does not.
        const std::string program = arguments[0] == "qev-web-service" ? "/usr/bin/sleep" : arguments[0];
        // An ignored signal stays ignored across exec.
        struct sigaction ignore {
        }, previous{};
        ignore.sa_handler = SIG_IGN;
        // SIGTERM is ignored in this process only around the spawn, so the child inherits the
        // ignored disposition and the previous handling comes back afterwards.
        if (ignoreTerm) {
            ::sigaction(SIGTERM, &ignore, &previous);
        }
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        if (ignoreTerm) {
            ::sigaction(SIGTERM, &previous, nullptr);
        }
        children.push_back(pid);
        // Until exec has replaced the copy of this program.
        EXPECT_TRUE(waitFor([&] { return WebServiceProcess::executableNameOf(pid) != "app_web_service"; }));
        return pid;
    }
    // The child's fate: the signal that ended it, 0 while it runs.
    int endingSignal(pid_t pid, std::chrono::milliseconds wait = 3s)
    {
        // -1 stands for a normal exit; a reaped child is removed from children so TearDown leaves
        // it alone.
        int status = 0;
        if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, wait)) {
            return 0;
        }
        children.erase(std::remove(children.begin(), children.end(), pid), children.end());
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    WebServiceProcess::Options optionsFor(const std::string& name)
    {
        WebServiceProcess::Options options;
        options.programName = name;
        // A one-second grace, so the stubborn test ends in about a second; that test checks for at
        // least 900 ms.
        options.stopGrace = 1000ms;
        return options;
    }

    std::string folder;
    std::vector<pid_t> children;
};

TEST_F(WebServiceProcessTest, StopsOurCopiesOfTheProgramAndLeavesTheDecoys)
{
    // The built-in name, exactly.
    const std::string program = WebServiceProcess::defaults().programName;
    ASSERT_EQ(program, "qev-web-service");
    const pid_t service = run({programNamed(program), "600"});
    // Decoys: the name only in the command line, or as part of another name.
    const pid_t renamedArgument = run({"qev-web-service", "600"}); // sleep with argv[0] "qev-web-service"
    const std::string log = folder + "/qev-web-service.log";
    writeTextFile(log, "");
    const pid_t tail = run({"/usr/bin/tail", "-f", log});
    const pid_t longerName = run({programNamed("qev-web-service-helper"), "600"});

    const WebServiceProcess control(WebServiceProcess::defaults());
    // Only the copy whose executable name equals the built-in one is found; stop reports one
    // process and sends it SIGTERM.
    EXPECT_EQ(control.find(), std::vector<pid_t>{service});
    EXPECT_EQ(control.stop(), 1);
    EXPECT_EQ(endingSignal(service), SIGTERM);
    for (const pid_t decoy : {renamedArgument, tail, longerName}) {
        // Each decoy must still be running 300 ms later.
        EXPECT_EQ(endingSignal(decoy, 300ms), 0) << decoy;
    }
}

TEST_F(WebServiceProcessTest, ACopyOfAnotherUserIsLeftAlone)
{
    const std::string name = "qws-user-" + std::to_string(::getpid());
    const pid_t ours = run({programNamed(name), "600"});
    const pid_t theirs = run({folder + "/" + name, "600"});
    WebServiceProcess::Options options = optionsFor(name);
    // The hook reports another user (the effective uid plus one) for theirs and the real owner for
    // every other pid, so stop counts and signals only ours.
    options.ownerOf = [theirs](pid_t pid) {
        return pid == theirs ? std::optional<uid_t>(::geteuid() + 1) : WebServiceProcess::realOwnerOf(pid);
    };
    EXPECT_EQ(WebServiceProcess(options).stop(), 1);
    EXPECT_EQ(endingSignal(ours), SIGTERM);
    EXPECT_EQ(endingSignal(theirs, 300ms), 0);
}

TEST_F(WebServiceProcessTest, OneThatIgnoresTheRequestIsKilledAfterTheGrace)
{
    const std::string name = "qws-stubborn-" + std::to_string(::getpid());
    // true makes the child ignore SIGTERM.
    const pid_t stubborn = run({programNamed(name), "600"}, true);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(WebServiceProcess(optionsFor(name)).stop(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    // Only SIGKILL, sent after the grace, could end it.
    EXPECT_EQ(endingSignal(stubborn), SIGKILL);
}

TEST_F(WebServiceProcessTest, TheStartCommandRunsAsAnArgumentList)
{
    // Shell syntax in an argument stays part of the file name.
    const std::string marker = folder + "/started $(touch injected) && touch injected";
    WebServiceProcess::Options options = optionsFor("unused");
    // splitCommand cuts only at semicolons, so the marker with its shell syntax becomes one
    // argument and touch makes a file of that literal name; no "injected" appears in the working
    // directory.
    options.startCommand = WebServiceProcess::splitCommand("/usr/bin/touch;" + marker);
    EXPECT_TRUE(WebServiceProcess(options).start());
    EXPECT_TRUE(waitFor([&] { return ::access(marker.c_str(), F_OK) == 0; }));
    EXPECT_NE(::access("injected", F_OK), 0);

    // A relative program name, or no command at all, is not started.
    options.startCommand = {"touch", folder + "/relative"};
    EXPECT_FALSE(WebServiceProcess(options).start());
    options.startCommand = {};
    EXPECT_FALSE(WebServiceProcess(options).start());
}

TEST(WebServiceCommand, SplitsOnSemicolons)
{
    EXPECT_EQ(WebServiceProcess::splitCommand(""), std::vector<std::string>{});
    EXPECT_EQ(WebServiceProcess::splitCommand("/opt/ws/run;--port;8443"),
              (std::vector<std::string>{"/opt/ws/run", "--port", "8443"}));
    // Empty pieces are dropped, and spaces stay inside a piece.
    EXPECT_EQ(WebServiceProcess::splitCommand(";/a;;b c;"), (std::vector<std::string>{"/a", "b c"}));
}

} // namespace

class LoggerEnd : public ::testing::Environment {
public:
    // setenv with 0 keeps a value already set in the environment.
    void SetUp() override { ::setenv("QEV_LOG_UPLOAD_URL", "http://127.0.0.1:9/log/upload", 0); }
    // Frees the CommonLog instance after the last test.
    void TearDown() override { CommonLog::freeInstance(); }
};
// Registered during static initialization, before main runs the tests; gtest takes ownership of
// the environment.
static ::testing::Environment* const loggerEnd = ::testing::AddGlobalTestEnvironment(new LoggerEnd());
