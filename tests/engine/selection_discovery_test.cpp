// Discovery through fake cloud centres on 127.0.0.x: names, weights and
// wanted answers of the replies, the two attempts, and every way a
// discovery can fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "build_slowdown.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/platform/CloudDiscovery.h"
#include "engine/platform/PlatformSelection.h"
#include "peers/fake_cloud_centre.h"
#include "peers/fake_platform.h"
#include "selection_test_support.h"

using Clock = std::chrono::steady_clock;

namespace {

// Installed as the first-centre picker in SetUp, so each test starts its first attempt at centre 0
// whatever the count; with two centres both are asked at once, with four only the first two are.
int firstCentreIsZero(int)
{
    return 0;
}

// Each test gets short selection times, a pinned first centre and a fresh record; the table-driven
// tests make a new record per case so no list or raised code carries over.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        useShortSelectionTimes();
        selectionTuning().pickFirstCentre = &firstCentreIsZero;
        record = newRecord();
    }

    // Times the whole discovery into tookMs, which the tests compare against the early-end and
    // give-up windows.
    int run()
    {
        const auto start = Clock::now();
        const int rc = getdynplt(record);
        tookMs = msSince(start);
        return rc;
    }

    // Walks the discovered platform list under the record's lock, in list order, as
    // name@address:port, so tests can check names and which reply won with a prefix match.
    std::vector<std::string> platformEntries()
    {
        std::vector<std::string> out;
        CriticalSectionGuard guard(record->GLock);
        for (const tagCLDPLTADDR_* e = record->GCldpltaddr; e; e = e->next) {
            out.push_back(std::string(e->name) + "@" + e->address + ":" + std::to_string(e->port));
        }
        return out;
    }

    // A reply naming one platform, so the winning centre shows up as the entry's name; delayMs
    // holds the reply back to fix the order in which replies arrive.
    static peers::DiscoveryScript named(int64_t weight, const char* name, int delayMs = 0)
    {
        peers::DiscoveryScript s;
        s.x = weight;
        s.delayMs = delayMs;
        s.platforms = {{name, "127.0.0.1", 7001}};
        return s;
    }

    RdpClientObject* record = nullptr;
    int64_t tookMs = 0;
};

} // namespace

TEST_F(Discovery, AnAddressListGivesDynNamesAndThePassMayEndAtTheWantedAnswers)
{
    // The early end is set well past the 1500 ms bound below, so a probe pass that ends in time
    // can only have ended because the wanted number of answers came in.
    selectionTuning().earlyEndMs = 2000;
    peers::FakePlatform p1, p2, silent;
    peers::ProbeScript quiet;
    quiet.silent = true;
    silent.setProbe(quiet);
    peers::FakeCloudCentre centre;
    peers::DiscoveryScript s;
    s.wanted = 2;
    // Three unnamed addresses make an address-list reply: their names come from their positions
    // (Dyn00000, Dyn00001, Dyn00002), and the third platform never answers its probe.
    s.platforms = {{"", "127.0.0.1", p1.port()}, {"", "127.0.0.1", p2.port()}, {"", "127.0.0.1", silent.port()}};
    centre.setScript(s);
    addCloudCentre(record, "centre-1", "127.0.0.1", centre.port());

    ASSERT_EQ(run(), 0);
    const std::string local = "@127.0.0.1:";
    EXPECT_EQ(platformEntries(), (std::vector<std::string>{"Dyn00000" + local + std::to_string(p1.port()),
                                                           "Dyn00001" + local + std::to_string(p2.port()),
                                                           "Dyn00002" + local + std::to_string(silent.port())}));
    // The reply's wanted count, 2, is copied into the record.
    EXPECT_EQ(record->GCldpltCnt, 2);
    // An address-list reply weighs as many as it has entries, here 3.
    EXPECT_EQ(record->GDynpltrep->weight, 3);
    EXPECT_EQ(centre.groups(), std::vector<std::string>{"group-0"});

    const auto start = Clock::now();
    ASSERT_EQ(get_best_cldplatform(record), 0);
    EXPECT_LT(msSince(start), 1500) << "two answers suffice; the silent third is not awaited";
}

TEST_F(Discovery, TheHeaviestReplyWinsAndEqualWeightsKeepTheFirstToArrive)
{
    struct Case {
        int64_t firstWeight;
        int64_t secondWeight;
        const char* winner;
    };
    // The pass ends as soon as both replies are in; the early end only guards
    // against a late reply that a loaded machine delays past it.
    selectionTuning().earlyEndMs = build_slowdown::scaledMs(3000);
    selectionTuning().giveUpMs = build_slowdown::scaledMs(9000);
    // The late reply comes a scaled while after the early one: a loaded
    // machine that holds the early centre's thread back 110 ms would
    // otherwise let the late reply arrive first.
    const int lateMs = build_slowdown::scaledMs(120);
    // Equal weights keep the reply that arrived first, so 5 vs 5 picks early; a heavier later
    // reply wins, as in 5 vs 7; and 0 vs 3 picks late.
    const Case cases[] = {{5, 5, "early"}, {5, 7, "late"}, {0, 3, "late"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firstWeight) + " vs " + std::to_string(c.secondWeight));
        record = newRecord();
        peers::FakeCloudCentre early, late;
        early.setScript(named(c.firstWeight, "early", 10));
        late.setScript(named(c.secondWeight, "late", lateMs));
        // The late centre is added first, so the list order favours it; the early winner in the
        // equal case therefore comes from arrival order, not list position.
        addCloudCentre(record, "late", "127.0.0.1", late.port());
        addCloudCentre(record, "early", "127.0.0.1", early.port());

        ASSERT_EQ(run(), 0);
        ASSERT_EQ(platformEntries().size(), 1u);
        EXPECT_EQ(platformEntries()[0].rfind(c.winner, 0), 0u) << platformEntries()[0];
        // The pass must have waited for the late reply; the 5 ms slack absorbs timer rounding.
        EXPECT_GE(tookMs, lateMs - 5) << "both replies are awaited";
    }
}

// Each case scripts all its fake centres alike and adds refusing ports after them; requests counts
// only the discovery requests the fakes read, which can be fewer than the centres asked.
TEST_F(Discovery, FailuresGiveTheirCodes)
{
    struct Case {
        const char* what;
        int centres;  // how many fake centres
        int refusing; // and refusing ports after them
        peers::DiscoveryScript script;
        int code;
        int requests; // discovery requests the fakes saw
    };
    peers::DiscoveryScript empty;
    empty.platforms = {};
    peers::DiscoveryScript silent;
    silent.silent = true;
    peers::DiscoveryScript weightless = named(0, "zero");
    peers::DiscoveryScript wrongCommand = named(5, "x");
    wrongCommand.command = 79;
    const Case cases[] = {
        {"every reply is empty", 2, 0, empty, CMD_CODE_CLOUD_SERVER_OFFLINE, 2},
        {"no reply within the give-up window, twice", 3, 0, silent, CMD_CODE_PLATFORM_NO_ANSWER, 3},
        {"no reply weighs more than 0", 2, 0, weightless, CMD_CODE_PLATFORM_NO_ANSWER, 2},
        {"the replies have a wrong command", 3, 0, wrongCommand, CMD_CODE_CLOUD_SERVER_FAILED, 3},
        {"two refusing centres, nobody left to ask", 0, 2, {}, CMD_CODE_PLATFORM_NO_ANSWER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        record = newRecord();
        std::vector<std::unique_ptr<peers::FakeCloudCentre>> centres;
        std::vector<std::unique_ptr<RefusingPort>> refusing;
        for (int i = 0; i < c.centres; ++i) {
            centres.push_back(std::make_unique<peers::FakeCloudCentre>());
            centres.back()->setScript(c.script);
            addCloudCentre(record, "c", "127.0.0.1", centres.back()->port());
        }
        for (int i = 0; i < c.refusing; ++i) {
            refusing.push_back(std::make_unique<RefusingPort>());
            addCloudCentre(record, "r", "127.0.0.1", refusing.back()->port());
        }
        EXPECT_EQ(run(), c.code);
        // A failure raises exactly one event, carrying the same code that getdynplt returns.
        EXPECT_EQ(raisedCodes(record), std::vector<int64_t>{c.code});
        EXPECT_EQ(record->ConnStatus.load(), CLI_STATUS_CONNECT_FAILED);
        EXPECT_EQ(record->GCldpltaddr, nullptr);
        const auto requests = [&] {
            int seen = 0;
            for (const auto& centre : centres) {
                seen += centre->requests();
            }
            return seen;
        };
        // A fake counts a request once its thread has read it, which a loaded
        // machine may hold back past the discovery's end.
        eventually([&] { return requests() >= c.requests; });
        // After waiting for the expected count, exact equality also rules out a request too many.
        EXPECT_EQ(requests(), c.requests);
        // Both attempts still fit in 4 s under the short selection times.
        EXPECT_LT(tookMs, 4000);
    }
}

TEST_F(Discovery, NoCloudCentreGivesCodeTen)
{
    EXPECT_EQ(run(), CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED);
    EXPECT_EQ(raisedCodes(record), std::vector<int64_t>{CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED});
}

// The first attempt asks the two unresolvable centres. The resolution failure ends discovery with
// a local network error, and no second attempt reaches 'other'.
TEST_F(Discovery, AnUnresolvableCentreEndsDiscoveryAtOnce)
{
    peers::FakeCloudCentre other;
    other.setScript(named(5, "other"));
    addCloudCentre(record, "bad", "nonexistent.invalid", 6696);
    addCloudCentre(record, "bad-too", "nonexistent.invalid", 6696);
    addCloudCentre(record, "other", "127.0.0.1", other.port());

    EXPECT_EQ(run(), CMD_CODE_LOCAL_NETWORK_ERROR);
    EXPECT_EQ(other.requests(), 0) << "a local network error is not retried elsewhere";
}

// The first attempt asks r0 and r1, which refuse; the second asks c2 and c3, where the heavier c3
// (6 over 4) wins. GCldctrTry then holds the centres of that second attempt, in order.
TEST_F(Discovery, AFailedFirstAttemptAsksTheOtherCentres)
{
    RefusingPort r0, r1;
    peers::FakeCloudCentre c2, c3;
    c2.setScript(named(4, "c2"));
    c3.setScript(named(6, "c3"));
    addCloudCentre(record, "r0", "127.0.0.1", r0.port());
    addCloudCentre(record, "r1", "127.0.0.1", r1.port());
    addCloudCentre(record, "c2", "127.0.0.1", c2.port());
    addCloudCentre(record, "c3", "127.0.0.1", c3.port());

    ASSERT_EQ(run(), 0);
    EXPECT_EQ(c2.requests(), 1);
    EXPECT_EQ(c3.requests(), 1);
    ASSERT_EQ(platformEntries().size(), 1u);
    EXPECT_EQ(platformEntries()[0].rfind("c3@", 0), 0u);
    CriticalSectionGuard guard(record->GLock);
    ASSERT_NE(record->GCldctrTry, nullptr);
    EXPECT_STREQ(record->GCldctrTry->name, "c2");
    EXPECT_STREQ(record->GCldctrTry->next->name, "c3");
}

TEST_F(Discovery, TheFirstAttemptAsksTwoNeighboursWrappingAround)
{
    // With three centres the first pick is index 2, and its neighbour wraps around to index 0.
    // Both reply with weight 3, so no second attempt ever asks c1.
    selectionTuning().pickFirstCentre = [](int count) { return count - 1; };
    peers::FakeCloudCentre c0, c1, c2;
    for (auto* c : {&c0, &c1, &c2}) {
        c->setScript(named(3, "any"));
    }
    addCloudCentre(record, "c0", "127.0.0.1", c0.port());
    addCloudCentre(record, "c1", "127.0.0.1", c1.port());
    addCloudCentre(record, "c2", "127.0.0.1", c2.port());

    ASSERT_EQ(run(), 0);
    EXPECT_EQ(c0.requests(), 1);
    EXPECT_EQ(c1.requests(), 0);
    EXPECT_EQ(c2.requests(), 1);
}

// The heavier slow reply comes after the attempt has ended on the early window with only the quick
// one. The sleep lets the slow reply arrive before the checks, to show that it neither replaced
// the winner nor was appended to the reply list.
TEST_F(Discovery, AReplyAfterTheAttemptEndedIsDropped)
{
    peers::FakeCloudCentre quick, slow;
    quick.setScript(named(2, "quick", 10));
    slow.setScript(named(9, "slow", 1500));
    addCloudCentre(record, "quick", "127.0.0.1", quick.port());
    addCloudCentre(record, "slow", "127.0.0.1", slow.port());

    ASSERT_EQ(run(), 0);
    EXPECT_GE(tookMs, 295) << "the early window";
    EXPECT_LT(tookMs, 1200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(slow.requests(), 1);
    EXPECT_EQ(platformEntries()[0].rfind("quick@", 0), 0u);
    CriticalSectionGuard guard(record->GLock);
    EXPECT_EQ(record->GDynpltrep->next, nullptr) << "the slow reply did not join the list";
}

TEST_F(Discovery, BuiltInCentresResolveTheirNamesAndShareOnePort)
{
    // The two fakes bind different loopback addresses on one port, because the built-in centres
    // take a single shared port from QEV_ENGINE_CLOUD_CENTRE_PORT.
    peers::FakeCloudCentre second("127.0.0.2", 0);
    peers::FakeCloudCentre third("127.0.0.3", second.port());
    second.setScript(named(2, "from-2"));
    third.setScript(named(8, "from-3"));
    const std::string port = std::to_string(second.port());
    setenv("QEV_ENGINE_CLOUD_CENTRE_PORT", port.c_str(), 1);
    setenv("QEV_ENGINE_CLOUD_CENTRE_1", "nonexistent.invalid", 1);
    setenv("QEV_ENGINE_CLOUD_CENTRE_2", "127.0.0.2", 1);
    setenv("QEV_ENGINE_CLOUD_CENTRE_3", "127.0.0.3", 1);
    setenv("QEV_ENGINE_CLOUD_CENTRE_4", "nonexistent.invalid", 1);
    setenv("QEV_ENGINE_CLOUD_CENTRE_5", "nonexistent.invalid", 1);

    // Three of the five names do not resolve, so only two centres are added.
    EXPECT_EQ(add_builtin_cloud_centres(record), 2);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(second.requests(), 1);
    EXPECT_EQ(third.requests(), 1);
    EXPECT_EQ(platformEntries()[0].rfind("from-3@", 0), 0u);
}
