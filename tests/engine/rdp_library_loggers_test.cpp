// WinPR makes a logger on a name's first use without a lock, so two session
// threads meeting a new name at once can crash. The engine's start-up must
// leave nothing for a session thread to make. This binary stands in front of
// WinPR's WLog_Get to see which names are asked for, and when.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <freerdp/freerdp.h>
#include <winpr/wlog.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/api/CalvoraApi.h"
#include "loopback_ports.h"

namespace {

std::mutex namesLock;
std::set<std::string> namesAskedAtStartUp;
std::set<std::string> namesNewInSessions;
bool sessionsRunning = false;

void noteName(const char* name)
{
    std::lock_guard<std::mutex> lock(namesLock);
    if (!sessionsRunning) {
        namesAskedAtStartUp.insert(name);
    } else if (!namesAskedAtStartUp.count(name)) {
        namesNewInSessions.insert(name);
    }
}

// What a session thread does first: a new instance and context, then a
// connection attempt (to a port nobody listens on), which asks the library
// for its core, transport, negotiation and crypto loggers.
void runSessionAttempt(UINT32 closedPort)
{
    freerdp* instance = freerdp_new();
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(freerdp_context_new(instance));
    freerdp_settings_set_string(instance->settings, FreeRDP_ServerHostname, "127.0.0.1");
    freerdp_settings_set_uint32(instance->settings, FreeRDP_ServerPort, closedPort);
    EXPECT_FALSE(freerdp_connect(instance));
    freerdp_context_free(instance);
    freerdp_free(instance);
}

TEST(LibraryLoggers, ASessionThreadMakesNoLoggerAfterStartUp)
{
    apiOnInitLib();
    {
        std::lock_guard<std::mutex> lock(namesLock);
        sessionsRunning = true;
    }
    const RefusingPort refusing;
    std::thread session(runSessionAttempt, refusing.port());
    session.join();

    std::lock_guard<std::mutex> lock(namesLock);
    std::string made;
    for (const std::string& name : namesNewInSessions) {
        made += name + " ";
    }
    EXPECT_TRUE(namesNewInSessions.empty()) << "made in a session thread: " << made;
}

} // namespace

extern "C" wLog* WLog_Get(LPCSTR name)
{
    using Get = wLog* (*)(LPCSTR);
    static const Get libraryGet = reinterpret_cast<Get>(dlsym(RTLD_NEXT, "WLog_Get"));
    if (name) {
        noteName(name);
    }
    return libraryGet(name);
}
