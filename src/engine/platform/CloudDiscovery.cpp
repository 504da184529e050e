/*
 * Finds the platform list by asking cloud centres. add_builtin_cloud_centres resolves the
 * configured centre names into GCldctraddr. getdynplt then picks a random starting centre and asks
 * it and its neighbour, one detached thread each, and if that attempt ends undecided it asks every
 * other centre. Each thread (threadproc_getdynplt) sends the discovery request and hands its
 * parsed reply, with the generation it was started with, to record_request_outcome for appending
 * to GDynpltrep. getdynplt polls that list under GLock, takes the heaviest reply's entries as
 * GCldpltaddr, and raises GProbeGen both when it starts an attempt and when it decides one.
 */
#include "engine/platform/CloudDiscovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <winpr/synch.h>

#include "build_settings.h"
#include "engine/api/CalvoraEvents.h"
#include "engine/core/CalvoraRdp.h"
#include "engine/core/ClientEvents.h"
#include "engine/core/DetachedThread.h"
#include "engine/platform/PlatformSelection.h"
#include "engine/platform/SelectionMessages.h"
#include "engine/platform/SelectionRequest.h"
#include "engine/platform/SelectionTuning.h"

namespace {

// centres_to_ask treats attempt 0 as the neighbour pair and every later attempt as the rest, so a
// third attempt would only ask the rest again.
constexpr int kAttempts = 2;

// Returns the first IPv4 address getaddrinfo gives for name as dotted text, or an empty string
// when name is empty or does not resolve; any further addresses of the name are ignored.
std::string first_ipv4(const std::string& name)
{
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* list = nullptr;
    // The empty name is rejected before getaddrinfo, so an unset centre setting never starts a
    // lookup.
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) {
        return "";
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(list->ai_addr);
    // inet_ntop copies into text before the list is freed, and the returned string is built from
    // text, not from the list.
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    freeaddrinfo(list);
    return text;
}

// A tuning hook, when set, replaces the random choice; otherwise a freshly seeded minstd_rand
// gives a value in 0..count-1. count must be positive, which getdynplt ensures by breaking out
// when no centre exists.
int pick_first_centre(int count)
{
    if (int (*pick)(int) = selectionTuning().pickFirstCentre) {
        return pick(count);
    }
    std::minstd_rand rng(std::random_device{}());
    return static_cast<int>(rng() % static_cast<unsigned>(count));
}

// A copy of one centre entry taken under GLock, so the threads can be started after the lock is
// released.
struct Centre {
    std::string name;
    std::string address;
    uint16_t port;
};

// Fills GCldctrTry with the centres of this attempt and returns them.
std::vector<Centre> centres_to_ask(RdpClientObject* record, int attempt, int a, int b)
{
    // Walks GCldctraddr counting positions: attempt 0 keeps only positions a and b, later attempts
    // keep every other position. With 4 centres, a=3 and b=0, attempt 0 asks positions 0 and 3 and
    // attempt 1 asks 1 and 2; with a single centre a and b are both 0, so attempt 1 asks nobody.
    // The caller holds GLock.
    std::vector<Centre> chosen;
    freePlatformEntries(record->GCldctrTry);
    record->GCldctrTry = nullptr;
    int position = 0;
    for (const tagCLDPLTADDR_* e = record->GCldctraddr; e; e = e->next, ++position) {
        const bool neighbour = position == a || position == b;
        if (attempt == 0 ? !neighbour : neighbour) {
            continue;
        }
        if (attempt == 0) {
            std::printf("getdynplt, iattempt:0, %s.\n", e->name);
        }
        // A failed copy only leaves the centre out of GCldctrTry; it is still returned and asked.
        if (tagCLDPLTADDR_* copy = newPlatformEntry(e->name, e->address, e->port)) {
            appendPlatformEntry(&record->GCldctrTry, copy);
        }
        chosen.push_back({e->name, e->address, e->port});
        if (attempt == 0 && chosen.size() == 2) {
            break;
        }
    }
    return chosen;
}

// The reply of largest weight above 0; the earliest of equal weights.
tagDYNPLTREP_* heaviest(tagDYNPLTREP_* replies)
{
    // weight starts at 0 and only a strictly larger weight replaces best, so replies of weight 0
    // or less are never chosen and a list of only such replies gives null; weights 3, 5, 5 pick
    // the first 5.
    tagDYNPLTREP_* best = nullptr;
    int64_t weight = 0;
    for (tagDYNPLTREP_* r = replies; r; r = r->next) {
        if (r->weight > weight) {
            best = r;
            weight = r->weight;
        }
    }
    return best;
}

// How a polling round ended: a reply set was taken, the attempt failed in a way that moves on to
// the next attempt, or it failed in a way that ends discovery.
enum class AttemptEnd { Chosen, NextAttempt, Final };

} // namespace

// Takes the five centre names and the shared port from the build settings; names that do not
// resolve are skipped with a message.
int add_builtin_cloud_centres(RdpClientObject* record)
{
    const std::string names[] = {
        QEV_SETTING(QEV_ENGINE_CLOUD_CENTRE_1), QEV_SETTING(QEV_ENGINE_CLOUD_CENTRE_2),
        QEV_SETTING(QEV_ENGINE_CLOUD_CENTRE_3), QEV_SETTING(QEV_ENGINE_CLOUD_CENTRE_4),
        QEV_SETTING(QEV_ENGINE_CLOUD_CENTRE_5),
    };
    // atoi gives 0 for a port text that is not a number, and the cast to uint16_t keeps only the
    // low 16 bits of a larger value.
    const auto port = static_cast<uint16_t>(std::atoi(QEV_SETTING(QEV_ENGINE_CLOUD_CENTRE_PORT).c_str()));
    int added = 0;
    for (size_t i = 0; i < sizeof(names) / sizeof(names[0]); ++i) {
        const std::string address = first_ipv4(names[i]);
        if (address.empty()) {
            std::printf("add_builtin_cloud_centres|%s does not resolve.\n", names[i].c_str());
            continue;
        }
        char entryName[32];
        // Entries are numbered by their setting index, so if the second name fails the list holds
        // CloudCentre1 and CloudCentre3.
        std::snprintf(entryName, sizeof(entryName), "CloudCentre%zu", i + 1);
        tagCLDPLTADDR_* entry = newPlatformEntry(entryName, address.c_str(), port);
        if (!entry) {
            continue;
        }
        // The lock is taken only to append, so name resolution never holds GLock.
        CriticalSectionGuard guard(record->GLock);
        appendPlatformEntry(&record->GCldctraddr, entry);
        ++added;
    }
    return added;
}

void threadproc_getdynplt(DiscoveryWork* item)
{
    // The unique_ptr frees the work item on every path out of the thread.
    const std::unique_ptr<DiscoveryWork> work(item);
    RdpClientObject* record = work->record;
    // The group is copied out once, and the builder captures that local copy, so building the
    // request does not read the record's buffer.
    const std::string group = readRecordTextLocked(record, record->BufUniqueCldgp);
    const RequestBuilder build = [&group](const DialedSocket&, uint8_t* buffer, size_t capacity) {
        return build_discovery_request(buffer, capacity, group);
    };
    uint8_t frame[kSelectionReplyCapacity];
    uint32_t length = 0;
    int code = run_selection_request(record, "threadproc_getdynplt", work->address.c_str(), work->port,
                                     work->generation, build, frame, &length);
    tagDYNPLTREP_* reply = nullptr;
    if (code == 0) {
        code = parse_discovery_reply(frame + 4, length, &reply);
    }
    // Replies are appended at the tail so the list keeps arrival order, the order heaviest breaks
    // ties by.
    const bool kept = record_request_outcome(record, work->generation, code, [&] {
        tagDYNPLTREP_** tail = &record->GDynpltrep;
        while (*tail) {
            tail = &(*tail)->next;
        }
        *tail = reply;
    });
    if (!kept || code != 0) {
        freeDiscoveryReplies(reply);
    }
}

// Returns 0 with GCldpltaddr set, an error code that has also been passed to
// CalvoraRdpMsgOnCommandCallback, or kSelectionStopped without any callback when the record is
// exiting or resetting.
int getdynplt(RdpClientObject* record)
{
    const SelectionTuning& tuning = selectionTuning();
    int result = 0;
    int a = -1;
    int b = -1;
    bool haveEntries = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            std::printf("getdynplt, connect cloud center fail, to retry.\n");
        }
        // result is cleared per attempt so a time-out or failure of attempt 0 does not carry into
        // attempt 1.
        result = 0;
        std::vector<Centre> centres;
        int32_t generation;
        {
            CriticalSectionGuard guard(record->GLock);
            const int n = countPlatformEntries(record->GCldctraddr);
            // With no resolved centre there is nothing to ask; breaking out skips the polling and
            // leaves the code to be reported at the end.
            if (n == 0) {
                result = CMD_CODE_CLOUD_CENTRE_RESOLVE_FAILED;
                break;
            }
            if (attempt == 0) {
                // The modulo keeps a tuning hook's value inside 0..n-1; b is the next position,
                // wrapping to 0, and a and b are kept for attempt 1 so it asks exactly the centres
                // attempt 0 did not.
                a = pick_first_centre(n) % n;
                b = a + 1 == n ? 0 : a + 1;
            }
            centres = centres_to_ask(record, attempt, a, b);
            // Clears the previous attempt's replies and failure counts and opens a new generation
            // in the same locked step, so the threads of this attempt report against a fresh list.
            freeDiscoveryReplies(record->GDynpltrep);
            record->GDynpltrep = nullptr;
            record->GProbeFailCnt = 0;
            record->GProbeLastErr = 0;
            generation = ++record->GProbeGen;
        }
        const uint64_t start = monotonicMs();
        const int m = static_cast<int>(centres.size());
        for (const Centre& c : centres) {
            // A thread that cannot be started counts as a failed request with a local network
            // error, so the all-failed check below can still end the attempt.
            if (!start_counted_with(record, &threadproc_getdynplt, record, c.name, c.address, c.port, generation)) {
                CriticalSectionGuard guard(record->GLock);
                ++record->GProbeFailCnt;
                record->GProbeLastErr = CMD_CODE_LOCAL_NETWORK_ERROR;
            }
        }

        AttemptEnd end = AttemptEnd::NextAttempt;
        bool decided = false;
        while (!decided) {
            // Checked before each round; leaving here skips both the callback and the no-entry
            // check.
            if (record->GToExit.load() == 2 || record->GToReset.load() == 1) {
                return kSelectionStopped;
            }
            {
                CriticalSectionGuard guard(record->GLock);
                int replies = 0;
                for (const tagDYNPLTREP_* r = record->GDynpltrep; r; r = r->next) {
                    ++replies;
                }
                const uint64_t elapsed = monotonicMs() - start;
                // An attempt is decided when every asked centre replied, or when earlyEndMs has
                // passed and at least one did. With m of 0 (a single centre, attempt 1) this holds
                // at once with no reply, so heaviest gives null and the no-entry check below
                // reports the failure.
                if (replies >= m || (elapsed >= uint64_t(tuning.earlyEndMs) && replies >= 1)) {
                    if (tagDYNPLTREP_* best = heaviest(record->GDynpltrep)) {
                        // The chosen reply's entries and wanted count become the list and answer
                        // count that get_best_cldplatform probes.
                        record->GCldpltaddr = best->entries;
                        record->GCldpltCnt = best->wanted;
                        haveEntries = true;
                    }
                    end = AttemptEnd::Chosen;
                } else if (elapsed >= uint64_t(tuning.giveUpMs)) {
                    result = CMD_CODE_PLATFORM_NO_ANSWER;
                } else if (m > 0 && record->GProbeFailCnt >= m) {
                    result = record->GProbeLastErr;
                    if (result == CMD_CODE_LOCAL_NETWORK_ERROR || result == CMD_CODE_CLOUD_SERVER_OFFLINE) {
                        end = AttemptEnd::Final;
                    }
                }
                decided = end != AttemptEnd::NextAttempt || result != 0;
                // A decided attempt is closed: replies still on their way
                // are dropped.
                if (decided) {
                    ++record->GProbeGen;
                }
            }
            if (!decided) {
                // GLock is released before sleeping so the threads can append replies between
                // rounds.
                Sleep(static_cast<DWORD>(tuning.pollMs));
            }
        }
        if (end != AttemptEnd::NextAttempt) {
            break;
        }
    }
    if (result == 0 && !haveEntries) {
        // No reply named a platform: that is a failed discovery, not a
        // platform list, so the caller resets instead of waiting for a
        // registration that cannot come.
        std::printf("getdynplt|no platform entry discovered.\n");
        result = CMD_CODE_PLATFORM_NO_ANSWER;
    }
    if (result != 0) {
        CalvoraRdpMsgOnCommandCallback(record, result);
    }
    return result;
}
