// The session window end to end, as a user sees it: the program's registry,
// session controller and window on a real X server of the test's own (Xvfb),
// the real engine through the fake platform and agent, and a real RDP server
// (FreeRDP's shadow server on a second Xvfb) whose desktop is the X input
// probe. Pixels are read back from the client's X server, input is given
// with xdotool there, and what arrived is read on the server's display.
//
// The shadow server has none of the service's custom channels, so no logon
// report comes: the attempt's outcome is the engine's connected status once
// the RDP connection is up, as with any host.

#include "app/e2e_support/SessionE2E.h"
#include "engine/agent_test_support.h"
#include "engine/child_command.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp_shadow_server.h"
#include "engine/wrapper/RemoteDesktopApi.h"
#include "widgets/dialog/AlertDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

extern "C" __attribute__((used)) const char* __lsan_default_suppressions()
{
    // fontconfig's caches and Xlib's per-display data live to the process's end.
    return "leak:libfontconfig.so\nleak:libX11.so\nleak:libxcb.so\nleak:libdbus-1.so\n";
}
// Full stacks for leaks, so the suppressions above see the libraries' frames.
extern "C" __attribute__((used)) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

using Clock = std::chrono::steady_clock;
using rdptest::ChildCommand;
using rdptest::endChild;

// A connection through the platform and the agent, or the first frames of
// one, take a few seconds; the rest follows within a second. Generous for
// a loaded machine with sanitizers; their sum for one test stays below its
// TIMEOUT in tests/app/CMakeLists.txt.
constexpr std::chrono::seconds kConnectWait{30};
constexpr std::chrono::seconds kStepWait{10};

using session_e2e::waitUntil;

// ---- processes of the test (each pid kept, each ended by that pid) ----

// Runs an X client to its end on display, the event loop running meanwhile
// (the session window handles the input it gives as it comes, its timers
// included); its exit code (-1 when it could not run or was ended) and its
// standard output.
int runOn(const std::string& display, const std::vector<std::string>& argv, std::string* output = nullptr)
{
    const ChildCommand command(argv, {"DISPLAY=" + display});
    int out[2];
    if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], 1);
        command.exec();
    }
    ::close(out[1]);
    std::string text;
    const auto readAvailable = [&] {
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0) {
            text.append(buffer, static_cast<size_t>(n));
        }
    };
    int status = 0;
    const bool ended = waitUntil(
        [&] {
            readAvailable();
            return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        kStepWait);
    readAvailable();
    ::close(out[0]);
    if (!ended) {
        endChild(pid, SIGTERM, 5s);
        return -1;
    }
    if (output != nullptr) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The X input probe on the server's display: paints the desktop and tells
// which keys and buttons reached it.
class InputProbe {
public:
    ~InputProbe() { stop(); }

    bool start(const std::string& display, const std::string& colour)
    {
        const ChildCommand command({QEV_X_INPUT_PROBE, colour}, {"DISPLAY=" + display});
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return false;
        }
        pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            command.exec();
        }
        ::close(input[0]);
        ::close(output[1]);
        commands = input[1];
        replies = output[0];
        reader = std::thread([this] { readLines(); });
        return waitForLine([](const std::string& line) { return line == "ready"; }, kStepWait);
    }

    bool paint(const std::string& colour)
    {
        const std::string command = "paint " + colour + "\n";
        if (::write(commands, command.data(), command.size()) != static_cast<ssize_t>(command.size())) {
            return false;
        }
        return waitForLine([&](const std::string& line) { return line == "painted " + colour; }, kStepWait);
    }

    // Ends it: its input closes, which ends it, or a signal does.
    void stop()
    {
        if (commands >= 0) {
            ::close(commands);
            commands = -1;
        }
        endChild(pid, SIGTERM, 5s);
        if (reader.joinable()) {
            reader.join();
        }
        if (replies >= 0) {
            ::close(replies);
            replies = -1;
        }
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    // The key names in the order they arrived.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> names;
        for (const std::string& line : lines()) {
            if (line.rfind("key ", 0) == 0) {
                names.push_back(line.substr(4));
            }
        }
        return names;
    }

    bool hasLine(const std::function<bool(const std::string&)>& wanted) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(received.begin(), received.end(), wanted);
    }
    // The session window's input reaches the server only while the event
    // loop runs: every wait runs it.
    bool waitForLine(const std::function<bool(const std::string&)>& wanted, std::chrono::milliseconds timeout) const
    {
        return waitUntil([&] { return hasLine(wanted); }, timeout);
    }

private:
    void readLines()
    {
        std::string pending;
        char chunk[256];
        ssize_t n = 0;
        while ((n = ::read(replies, chunk, sizeof(chunk))) > 0) {
            pending.append(chunk, static_cast<size_t>(n));
            std::lock_guard<std::mutex> lock(mutex);
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                received.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
    }

    pid_t pid = -1;
    int commands = -1;
    int replies = -1;
    std::thread reader;
    mutable std::mutex mutex;
    std::vector<std::string> received;
};

// ---- the application ----

constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 800;

// The client's X server, then one application on it for the test program,
// and the settings in a home folder of the test's own.
class ClientEnvironment : public session_e2e::AppEnvironment {
public:
    ClientEnvironment() : AppEnvironment("app_session_window_e2e", kClientWidth, kClientHeight) {}
    void SetUp() override
    {
        ASSERT_TRUE(rdptest::haveProgram("xdotool")) << "xdotool is not installed (./scripts/install-deps.sh)";
        AppEnvironment::SetUp();
    }
};
::testing::Environment* const clientEnvironment = ::testing::AddGlobalTestEnvironment(new ClientEnvironment());

std::string clientDisplay()
{
    return ::getenv("DISPLAY") != nullptr ? ::getenv("DISPLAY") : "";
}

// ---- pixels ----

struct Rgb {
    int red;
    int green;
    int blue;
    std::string hex() const
    {
        char text[8];
        std::snprintf(text, sizeof(text), "%02x%02x%02x", red, green, blue);
        return text;
    }
};

// Codecs may shift a solid colour a little; a few pixels may differ (a
// pointer, a block edge).
constexpr int kColourTolerance = 24;
constexpr double kMatchingShare = 0.97;

bool near(QRgb pixel, const Rgb& colour)
{
    return std::abs(qRed(pixel) - colour.red) <= kColourTolerance &&
           std::abs(qGreen(pixel) - colour.green) <= kColourTolerance &&
           std::abs(qBlue(pixel) - colour.blue) <= kColourTolerance;
}

double shareOf(const QImage& image, const QRect& region, const Rgb& colour)
{
    const QRect inside = region.intersected(image.rect());
    if (inside.isEmpty()) {
        return 0.0;
    }
    long matching = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            matching += near(image.pixel(x, y), colour) ? 1 : 0;
        }
    }
    return static_cast<double>(matching) / (static_cast<double>(inside.width()) * inside.height());
}

// What the client's X server shows now (the whole screen).
QImage screenNow()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Where a test's screenshots go: <build>/artifacts/app_e2e/<test>/.
std::string artifactsFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string folder = std::string(QEV_ARTIFACTS_DIR) + "/" + test->test_suite_name() + "." + test->name();
    QDir().mkpath(QString::fromStdString(folder));
    return folder;
}

void saveScreenshot(const std::string& step)
{
    const std::string path = artifactsFolder() + "/" + step + ".png";
    EXPECT_TRUE(screenNow().save(QString::fromStdString(path))) << path;
}

constexpr const char* kConnectionId = session_e2e::PlatformRoad::kConnectionId;
const Rgb kFirstColour{0x2e, 0x8b, 0x57};
const Rgb kRepaintColour{0xd2, 0x69, 0x1e};
const Rgb kRestartedColour{0x46, 0x82, 0xb4};

class SessionWindowE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        rdp::setRelaySocketFolder(scratch.path().toStdString() + "/sock");
        ASSERT_TRUE(server.start()) << server.error();
        ASSERT_TRUE(probe.start(server.display(), kFirstColour.hex())) << "the input probe did not start";
        session_e2e::useShortEngineTimes();
        road = std::make_unique<session_e2e::PlatformRoad>(server.port());
        sdk_init();
        registry = std::make_unique<RemoteDesktopManager>();
    }

    void TearDown() override
    {
        // The window closes its connection; every thread of it ends before
        // the peers go.
        if (RemoteDesktopWindow* shown = window()) {
            shown->close();
        }
        for (int rdpCode : handles) {
            closeRemoteDesk(rdpCode);
            EXPECT_TRUE(session_e2e::waitForHandleReleased(rdpCode, 15s));
        }
        // The registry deletes the controller, and it the window, from the
        // event loop.
        EXPECT_TRUE(waitUntil(
            [] {
                const QWidgetList widgets = QApplication::topLevelWidgets();
                return std::none_of(widgets.begin(), widgets.end(), [](QWidget* widget) {
                    return qobject_cast<RemoteDesktopWindow*>(widget) != nullptr;
                });
            },
            kStepWait));
        attempt.reset();
        registry.reset();
        road.reset();
        probe.stop();
        restartedProbe.stop();
        server.stop();
        restarted.stop();
        session_e2e::restoreEngineTimes();
    }

    // The RDP connections the server accepted.
    static int acceptedClients(const rdptest::ShadowServer& rdpServer)
    {
        int accepted = 0;
        for (const std::string& message : rdpServer.logMessages()) {
            accepted += message.rfind("Accepted client:", 0) == 0 ? 1 : 0;
        }
        return accepted;
    }

    static RemoteDesktopWindow* window() { return session_e2e::visibleSessionWindow(); }

    // Connects through the platform and the agent as the login page does and
    // waits for the window the attempt opens.
    void openSession()
    {
        attempt = std::make_unique<session_e2e::Attempt>(registry.get());
        attempt->byConnectionId(kConnectionId, "passphrase-1");
        const int rdpCode = attempt->rdpCode();
        ASSERT_GE(rdpCode, 0);
        handles.push_back(rdpCode);
        ASSERT_TRUE(attempt->waitForOutcome(kConnectWait)) << server.log();
        ASSERT_TRUE(attempt->outcome()->connected) << attempt->outcome()->message;
        ASSERT_TRUE(waitUntil(
            [] {
                QWindow* handle = window() != nullptr ? window()->windowHandle() : nullptr;
                return handle != nullptr && handle->isExposed();
            },
            kStepWait));
    }

    // The window's rectangle on the client's screen.
    static QRect windowOnScreen()
    {
        RemoteDesktopWindow* shown = window();
        return shown != nullptr ? QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()) : QRect();
    }

    // Parts of the window's lower half, away from the menu button (top
    // centre), the retry dialog's card and the connecting overlay (upper
    // middle) and the forced-exit notice (lower right corner).
    static std::vector<QRect> sampleRegions()
    {
        const QRect shown = windowOnScreen();
        const int w = shown.width();
        const int h = shown.height();
        return {QRect(shown.x() + w / 10, shown.y() + h * 6 / 10, w / 4, h / 4),
                QRect(shown.x() + w * 6 / 10, shown.y() + h * 6 / 10, w / 4, h / 4)};
    }

    static bool windowShows(const Rgb& colour, double* share = nullptr)
    {
        const QImage screen = screenNow();
        double lowest = 1.0;
        for (const QRect& region : sampleRegions()) {
            lowest = std::min(lowest, shareOf(screen, region, colour));
        }
        if (share != nullptr) {
            *share = lowest;
        }
        return lowest >= kMatchingShare;
    }

    ::testing::AssertionResult waitForColour(const Rgb& colour, std::chrono::milliseconds timeout)
    {
        double share = 0.0;
        if (waitUntil([&] { return windowShows(colour, &share); }, timeout, 100)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the window shows " << colour.hex() << " on only " << share * 100 << "% of its samples";
    }

    // Clicks at a screen position of the client with the real pointer.
    static void clickOnClient(const QPoint& at)
    {
        ASSERT_EQ(runOn(clientDisplay(), {"xdotool", "mousemove", "--sync", std::to_string(at.x()),
                                          std::to_string(at.y()), "click", "1"}),
                  0);
    }

    QTemporaryDir scratch;
    rdptest::ShadowServer server;
    InputProbe probe;
    rdptest::ShadowServer restarted;
    InputProbe restartedProbe;
    std::unique_ptr<session_e2e::PlatformRoad> road;
    std::unique_ptr<RemoteDesktopManager> registry;
    std::unique_ptr<session_e2e::Attempt> attempt;
    std::vector<int> handles;
};

} // namespace

// The server keeps its own 1024 x 768 desktop rather than the client
// screen's size the session asks for, and says so while the connection is
// being set up: the session is made in one connection all the same.
TEST_F(SessionWindowE2E, TheWindowShowsTheServersScreenAndFollowsARepaint)
{
    openSession();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForColour(kFirstColour, kConnectWait));
    saveScreenshot("1-first-colour");
    EXPECT_EQ(acceptedClients(server), 1) << server.log();
    ASSERT_TRUE(probe.paint(kRepaintColour.hex()));
    EXPECT_TRUE(waitForColour(kRepaintColour, kStepWait));
    saveScreenshot("2-repainted");
}

// A click at a window position lands on the frame pixel under it: the
// window shows the server's 1024 x 768 screen stretched into its own size.
TEST_F(SessionWindowE2E, AClickInTheWindowMovesTheServersPointerThereAndPressesItsButton)
{
    openSession();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForColour(kFirstColour, kConnectWait));
    const QRect shown = windowOnScreen();
    const QSize serverScreen(1024, 768);
    // Fractions of the window: upper left, lower right, and its last pixel.
    const std::vector<QPointF> places = {{0.2, 0.3}, {0.85, 0.9}, {1.0, 1.0}};
    int clicks = 0;
    for (const QPointF& place : places) {
        const QPoint local(std::min(static_cast<int>(place.x() * shown.width()), shown.width() - 1),
                           std::min(static_cast<int>(place.y() * shown.height()), shown.height() - 1));
        const int expectedX = local.x() * serverScreen.width() / shown.width();
        const int expectedY = local.y() * serverScreen.height() / shown.height();
        SCOPED_TRACE("window position " + std::to_string(local.x()) + "," + std::to_string(local.y()));
        clickOnClient(shown.topLeft() + local);
        ++clicks;
        std::string where;
        ASSERT_TRUE(waitUntil(
            [&] {
                int seen = 0;
                for (const std::string& line : probe.lines()) {
                    seen += line.rfind("button 1 ", 0) == 0 ? 1 : 0;
                }
                return seen >= clicks;
            },
            kStepWait))
            << "the server saw no button press";
        std::string button;
        for (const std::string& line : probe.lines()) {
            if (line.rfind("button 1 ", 0) == 0) {
                button = line;
            }
        }
        int pressedX = -1;
        int pressedY = -1;
        ASSERT_EQ(std::sscanf(button.c_str(), "button 1 %d %d", &pressedX, &pressedY), 2) << button;
        EXPECT_NEAR(pressedX, expectedX, 1);
        EXPECT_NEAR(pressedY, expectedY, 1);
        // The server's own pointer stays where the click put it.
        ASSERT_EQ(runOn(server.display(), {"xdotool", "getmouselocation"}, &where), 0);
        int pointerX = -1;
        int pointerY = -1;
        ASSERT_EQ(std::sscanf(where.c_str(), "x:%d y:%d", &pointerX, &pointerY), 2) << where;
        EXPECT_NEAR(pointerX, expectedX, 1);
        EXPECT_NEAR(pointerY, expectedY, 1);
    }
    saveScreenshot("after-clicks");
}

// A turn of the wheel away from the user scrolls up on the server, one
// towards the user down (X buttons 4 and 5), each turn once.
TEST_F(SessionWindowE2E, WheelTurnsInTheWindowScrollTheServerInTheirDirection)
{
    openSession();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForColour(kFirstColour, kConnectWait));
    const QRect shown = windowOnScreen();
    const QPoint middle = shown.topLeft() + QPoint(shown.width() / 2, shown.height() * 3 / 4);
    ASSERT_EQ(runOn(clientDisplay(), {"xdotool", "mousemove", "--sync", std::to_string(middle.x()),
                                      std::to_string(middle.y()), "click", "4", "sleep", "0.3", "click", "5"}),
              0);
    const auto turns = [this] {
        std::vector<std::string> buttons;
        for (const std::string& line : probe.lines()) {
            if (line.rfind("button ", 0) == 0) {
                buttons.push_back(line.substr(7, 1));
            }
        }
        return buttons;
    };
    EXPECT_TRUE(waitUntil([&] { return turns().size() >= 2; }, kStepWait));
    EXPECT_EQ(turns(), (std::vector<std::string>{"4", "5"}));
}

// Keys typed on the client's keyboard arrive on the server as the same
// keys: letters with and without Shift, digits, Tab (not taken by the
// window's focus chain), an extended key and Return.
TEST_F(SessionWindowE2E, KeysTypedInTheWindowArriveOnTheServer)
{
    openSession();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForColour(kFirstColour, kConnectWait));
    RemoteDesktopWindow* shown = window();
    ASSERT_TRUE(waitUntil([shown] { return shown->isActiveWindow(); }, kStepWait))
        << "the window never took the keyboard";
    ASSERT_EQ(runOn(clientDisplay(),
                    {"xdotool", "key", "--delay", "60", "a", "shift+a", "1", "2", "3", "Tab", "Left", "Return"}),
              0);
    const std::vector<std::string> expected = {"a", "A", "1", "2", "3", "Tab", "Left", "Return"};
    const auto typed = [this] {
        std::vector<std::string> keys;
        for (const std::string& key : probe.keys()) {
            if (key.rfind("Shift", 0) != 0) {
                keys.push_back(key);
            }
        }
        return keys;
    };
    EXPECT_TRUE(waitUntil([&] { return typed().size() >= expected.size(); }, kStepWait));
    EXPECT_EQ(typed(), expected);
    EXPECT_EQ(probe.keys().front(), "a") << "Shift arrived before the first key";
}

// One stroke of Caps Lock on the client's keyboard (a press and its
// release) toggles the server's lock once: on, then off again.
TEST_F(SessionWindowE2E, EachCapsLockStrokeTogglesTheServersLockOnce)
{
    openSession();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForColour(kFirstColour, kConnectWait));
    RemoteDesktopWindow* shown = window();
    ASSERT_TRUE(waitUntil([shown] { return shown->isActiveWindow(); }, kStepWait));
    // Strokes as long as a person's, longer than the delay of the lock's up.
    ASSERT_EQ(runOn(clientDisplay(), {"xdotool", "keydown", "Caps_Lock", "sleep", "0.2", "keyup", "Caps_Lock", "key",
                                      "b", "keydown", "Caps_Lock", "sleep", "0.2", "keyup", "Caps_Lock", "key", "c"}),
              0);
    const auto letters = [this] {
        std::vector<std::string> keys;
        for (const std::string& key : probe.keys()) {
            if (key.size() == 1) {
                keys.push_back(key);
            }
        }
        return keys;
    };
    EXPECT_TRUE(waitUntil([&] { return letters().size() >= 2; }, kStepWait));
    EXPECT_EQ(letters(), (std::vector<std::string>{"B", "c"}));
}

// A server that goes away leaves the window with its last picture and the
// retry dialog; "重连" connects again through the platform and the agent
// (to a server started meanwhile) and the same window shows the new
// server's screen and sends input there, with no logon report.
TEST_F(SessionWindowE2E, KillingTheServerOffersRetryAndReconnectShowsTheRestartedServer)
{
    openSession();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForColour(kFirstColour, kConnectWait));
    saveScreenshot("1-connected");
    RemoteDesktopWindow* shown = window();

    server.killServer();
    auto* dialog = shown->findChild<AlertDialog*>("retryDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([dialog] { return dialog->isVisible(); }, kConnectWait)) << "no retry dialog";
    EXPECT_EQ(shown->status(), RemoteDesktopWindow::Disconnected);
    QStringList texts;
    for (QPushButton* button : dialog->buttons()) {
        texts << button->text();
    }
    ASSERT_EQ(texts, (QStringList{QStringLiteral("取消"), QStringLiteral("重连")}));
    // The engine frees the ended connection's frame; the window keeps its
    // last picture under the dialog.
    const int ended = handles.front();
    ASSERT_TRUE(waitUntil(
        [ended] {
            RemoteFrame frame;
            if (!RemoteFrameAccess::engine().lock(ended, frame)) {
                return true;
            }
            RemoteFrameAccess::engine().unlock(ended);
            return frame.isEmpty();
        },
        kStepWait));
    shown->repaint();
    EXPECT_FALSE(shown->frameImage().isNull()) << "the last picture is gone";
    EXPECT_TRUE(waitForColour(kFirstColour, kStepWait));
    saveScreenshot("2-retry-dialog");

    ASSERT_TRUE(restarted.start()) << restarted.error();
    ASSERT_TRUE(restartedProbe.start(restarted.display(), kRestartedColour.hex()));
    road->aimAgentAt(restarted.port());
    QPushButton* reconnect = dialog->buttons().at(1);
    clickOnClient(reconnect->mapToGlobal(reconnect->rect().center()));
    ASSERT_TRUE(waitUntil([dialog] { return !dialog->isVisible(); }, kStepWait))
        << "the click did not reach the dialog";
    EXPECT_GE(shown->connectingAnimationStarts(), 1);
    if (shown->status() == RemoteDesktopWindow::Connecting) {
        saveScreenshot("3-connecting");
    }

    EXPECT_TRUE(waitForColour(kRestartedColour, kConnectWait));
    EXPECT_TRUE(waitUntil([shown] { return shown->status() == RemoteDesktopWindow::Connected; }, kStepWait));
    EXPECT_TRUE(waitUntil([shown] { return !shown->isConnectingAnimationRunning(); }, kStepWait));
    EXPECT_EQ(window(), shown) << "the reconnect opened another window";
    EXPECT_EQ(acceptedClients(restarted), 1) << restarted.log();
    for (const auto& open : registry->getConnectInfo()) {
        handles.push_back(static_cast<int>(open.first));
    }
    saveScreenshot("4-reconnected");

    // Input goes to the new connection.
    const QRect onScreen = windowOnScreen();
    clickOnClient(onScreen.topLeft() + QPoint(onScreen.width() / 2, onScreen.height() * 3 / 4));
    EXPECT_TRUE(
        restartedProbe.waitForLine([](const std::string& line) { return line.rfind("button 1 ", 0) == 0; }, kStepWait));
}
