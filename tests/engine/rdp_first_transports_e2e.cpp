// The first transports of a process: libfreerdp2 builds the method tables of
// its transport BIOs on first use, without a lock, and publishes each table
// before it is filled in. Two sessions connecting at once as the process's
// first must neither make a BIO from a table still being filled nor crash.
// A program of its own, so that its sessions are the process's first.
#include <gtest/gtest.h>

#include <openssl/bio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "engine/api/CalvoraApi.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/rdp/session/RdpSession.h"
#include "engine/rdp/waits/ImportRedirect.h"
#include "rdp_e2e_support.h"
#include "rdp_shadow_server.h"
#include "rdp_test_folders.h"

using namespace std::chrono_literals;
using rdptest::EngineConnection;
using rdptest::RecordedEvent;
using rdptest::ShadowServer;

namespace {

constexpr char kLibrary[] = "libfreerdp2";

// Holds each of libfreerdp2's tables open between its publication and its
// ctrl method (the step before its create method) for a while, or until a
// BIO is made from it: the window two racing first connects need, made wide.
class HeldTableFilling {
public:
    static HeldTableFilling& instance()
    {
        static HeldTableFilling held;
        return held;
    }

    bool route()
    {
        return rdp::pointImportAt(kLibrary, "BIO_meth_set_ctrl", reinterpret_cast<void*>(&setCtrl)) ==
                   rdp::ImportRedirect::Done &&
               rdp::pointImportAt(kLibrary, "BIO_new", reinterpret_cast<void*>(&bioNew)) == rdp::ImportRedirect::Done;
    }

    void unroute()
    {
        rdp::pointImportAt(kLibrary, "BIO_meth_set_ctrl", reinterpret_cast<void*>(&BIO_meth_set_ctrl));
        rdp::pointImportAt(kLibrary, "BIO_new", reinterpret_cast<void*>(&BIO_new));
    }

    int madeFromUnfilledTables()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return madeFromUnfilled_;
    }

    int heldTables()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

private:
    using Ctrl = long (*)(BIO*, int, long, void*);

    static int setCtrl(BIO_METHOD* table, Ctrl ctrl)
    {
        HeldTableFilling& self = instance();
        {
            std::unique_lock<std::mutex> lock(self.mutex_);
            ++self.held_;
            self.filling_.insert(table);
            const int madeBefore = self.madeFromUnfilled_;
            self.changed_.wait_for(lock, kHold, [&] { return self.madeFromUnfilled_ != madeBefore; });
            self.filling_.erase(table);
        }
        return BIO_meth_set_ctrl(table, ctrl);
    }

    static BIO* bioNew(const BIO_METHOD* table)
    {
        HeldTableFilling& self = instance();
        {
            std::lock_guard<std::mutex> lock(self.mutex_);
            if (self.filling_.count(table) != 0) {
                ++self.madeFromUnfilled_;
                self.changed_.notify_all();
            }
        }
        return BIO_new(table);
    }

    // Far longer than two connects started together take to reach their
    // transports; what the racing connect does meanwhile ends it at once.
    static constexpr std::chrono::milliseconds kHold{300};

    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<const BIO_METHOD*> filling_;
    int madeFromUnfilled_ = 0;
    int held_ = 0;
};

bool hasResult(const std::vector<RecordedEvent>& events)
{
    return std::any_of(events.begin(), events.end(),
                       [](const RecordedEvent& e) { return e.type == EVENT_HANDLE_CON_RESULT; });
}

TEST(RdpFirstTransportsE2E, TwoSessionsMakingTheFirstTransportsOfTheProcessAtOnceBothConnect)
{
    rdptest::ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    rdp::setRelaySocketFolder(scratch / "sock");
    ShadowServer::Options small;
    small.width = 640;
    small.height = 480;
    ShadowServer first, second;
    ASSERT_TRUE(first.start(small)) << first.error();
    ASSERT_TRUE(second.start(small)) << second.error();
    HeldTableFilling& held = HeldTableFilling::instance();
    ASSERT_TRUE(held.route());
    {
        EngineConnection a("127.0.0.1", first.port(), 640, 480);
        EngineConnection b("127.0.0.1", second.port(), 640, 480);
        a.start();
        b.start();
        ASSERT_TRUE(a.waitFor(hasResult, 15s));
        ASSERT_TRUE(b.waitFor(hasResult, 15s));
        EXPECT_EQ(apiGetRdpClientConnStatus(a.handle()), CLI_STATUS_CONNECTED) << first.log();
        EXPECT_EQ(apiGetRdpClientConnStatus(b.handle()), CLI_STATUS_CONNECTED) << second.log();
        a.stop();
        b.stop();
    }
    held.unroute();
    // The simple socket, the buffered socket and the TLS layer.
    EXPECT_EQ(held.heldTables(), 3);
    EXPECT_EQ(held.madeFromUnfilledTables(), 0);
}

} // namespace
