/*
 * Replaces libfreerdp2's imports of Sleep and poll in this process with waits that watch the
 * connection's transport and keep a relay forwarder moving bytes. installConnectWait patches the
 * import slots once. A ConnectWaitScope on a connection's thread then names the context, and
 * through forwardWhileWaiting a forwarder, in thread-local state that the replacements read. Sleep
 * becomes waitForTransport, which ends early when the transport turns readable and pays back the
 * shortened time on later waits. poll becomes pollWhileForwarding, which adds the forwarder's
 * descriptors to FreeRDP's own.
 */
#include "engine/rdp/ConnectWait.h"

#include <freerdp/freerdp.h>
#include <winpr/synch.h>

#include <elf.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/rdp/RdpLog.h"
#include "engine/rdp/RelayForwarder.h"
#include "engine/rdp/ThreadCpuCost.h"

namespace rdp {
namespace {

constexpr int kMaxFds = 64;
constexpr char kLibrary[] = "libfreerdp2.so";
constexpr char kSleep[] = "Sleep";
constexpr char kPoll[] = "poll";
// A wait that pays back owed time lasts at most this much longer than asked:
// an abort is still seen within the engine's usual turn.
constexpr unsigned kMaxPaybackMs = 400;
// So many waits in a row that end at once make the next one a plain sleep:
// a transport that stays readable without being read must not turn the
// connect loop into a spin that uses up its turns.
constexpr int kMaxInstantWakes = 8;

#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr unsigned kGlobDat = R_AARCH64_GLOB_DAT;
#else
// On other architectures no relocation has this type, so no slot is found and routeImport logs its
// warning and returns false.
constexpr unsigned kJumpSlot = ~0u;
constexpr unsigned kGlobDat = ~0u;
#endif

// Per-thread state, set by ConnectWaitScope and forwardWhileWaiting and read by the replacements
// on the same thread.
thread_local rdpContext* t_context = nullptr;
// Milliseconds cut short by earlier early wakes that are still to be waited.
thread_local unsigned t_owedMs = 0;
thread_local int t_instantWakes = 0;
thread_local RelayForwarder* t_forwarder = nullptr;
thread_local std::atomic<uint64_t>* t_forwardCost = nullptr;
// Counts, per thread, the waits that ran with a forwarder; read through forwardingWaits.
thread_local unsigned t_forwardingWaits = 0;

uint64_t nowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Polls FreeRDP's descriptors as poll would, up to timeoutMs (negative: no
// limit), while the scope's forwarder moves the relayed bytes whenever its
// own descriptors are ready; returns poll's result for FreeRDP's ones.
int pollWhileForwarding(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    RelayForwarder* forwarder = t_forwarder;
    // Without a forwarder, or with more descriptors than the combined array holds, this is plain
    // poll and nothing is relayed.
    if (!forwarder || count > static_cast<nfds_t>(kMaxFds)) {
        return ::poll(fds, count, timeoutMs);
    }
    ++t_forwardingWaits;
    // A deadline of 0 stands for no limit; wait then stays -1.
    const uint64_t deadline = timeoutMs < 0 ? 0 : nowMs() + static_cast<uint64_t>(timeoutMs);
    struct pollfd all[kMaxFds + RelayForwarder::kMaxPollFds];
    for (;;) {
        std::copy(fds, fds + count, all);
        // The forwarder's descriptors are asked for again on each round, after the last pump.
        const int extra = forwarder->pollFds(all + count, RelayForwarder::kMaxPollFds);
        int wait = -1;
        if (timeoutMs >= 0) {
            const uint64_t now = nowMs();
            // The remaining time shrinks with each round; once past the deadline, the poll only
            // checks, with wait 0.
            wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
        }
        const int got = ::poll(all, count + static_cast<nfds_t>(extra), wait);
        if (got < 0) {
            return got;
        }
        int ready = 0;
        // Only FreeRDP's entries are copied back and counted, so the caller never sees the
        // forwarder's descriptors in revents or in the result.
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = all[i].revents;
            ready += all[i].revents != 0 ? 1 : 0;
        }
        // got above ready means at least one forwarder descriptor is ready; the pump's processor
        // time is charged to t_forwardCost.
        if (got > ready) {
            // Once either side has closed, the forwarder shuts FreeRDP's end
            // down: the next poll sees it.
            ThreadCpuCost cost(t_forwardCost);
            forwarder->pump();
        }
        // When only forwarder descriptors were ready and time remains, the loop polls again: with
        // 100 ms asked and relay traffic at 30 ms, the next round waits about 70 ms.
        if (ready > 0 || got == 0) {
            return ready;
        }
    }
}

// Has Sleep's signature, so FreeRDP's calls land here and become transport waits.
void replacementSleep(DWORD ms)
{
    waitForTransport(ms);
}

// Where libfreerdp2 keeps the address it calls for an imported function.
struct ImportSlot {
    const char* symbol = nullptr;
    void** slot = nullptr;
    uintptr_t relroStart = 0;
    uintptr_t relroEnd = 0;
};

int findImportSlot(struct dl_phdr_info* info, size_t, void* data)
{
    // Returning 0 moves dl_iterate_phdr on to the next object; each return of 1 below stops it at
    // the first object whose name contains the library name.
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, kLibrary)) {
        return 0;
    }
    auto* found = static_cast<ImportSlot*>(data);
    const uintptr_t base = info->dlpi_addr;
    const ElfW(Dyn)* dynamic = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
        }
        if (ph.p_type == PT_GNU_RELRO) {
            found->relroStart = base + ph.p_vaddr;
            found->relroEnd = base + ph.p_vaddr + ph.p_memsz;
        }
    }
    if (!dynamic) {
        return 1;
    }
    // The loader has relocated most of these in place; the rest are offsets.
    auto address = [base](ElfW(Addr) p) { return p < base ? base + p : p; };
    const ElfW(Sym)* symbols = nullptr;
    const char* names = nullptr;
    uintptr_t tables[2] = {0, 0};
    size_t sizes[2] = {0, 0};
    bool pltIsRela = false;
    for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym)*>(address(d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            names = reinterpret_cast<const char*>(address(d->d_un.d_ptr));
            break;
        case DT_JMPREL:
            tables[0] = address(d->d_un.d_ptr);
            break;
        case DT_PLTRELSZ:
            sizes[0] = d->d_un.d_val;
            break;
        case DT_RELA:
            tables[1] = address(d->d_un.d_ptr);
            break;
        case DT_RELASZ:
            sizes[1] = d->d_un.d_val;
            break;
        case DT_PLTREL:
            // Only RELA-style PLT relocations are read; in any other case the slot stays unfound.
            pltIsRela = d->d_un.d_val == DT_RELA;
            break;
        default:
            break;
        }
    }
    if (!symbols || !names || !pltIsRela) {
        return 1;
    }
    // The PLT relocations are searched first, then the general RELA table; a JUMP_SLOT entry holds
    // a call target and a GLOB_DAT entry an address the library loads, and either one is the slot
    // to patch.
    for (int t = 0; t < 2 && !found->slot; ++t) {
        const auto* r = reinterpret_cast<const ElfW(Rela)*>(tables[t]);
        for (size_t i = 0; r && i < sizes[t] / sizeof(ElfW(Rela)); ++i) {
            const unsigned type = static_cast<unsigned>(ELF64_R_TYPE(r[i].r_info));
            if (type != kJumpSlot && type != kGlobDat) {
                continue;
            }
            if (std::strcmp(names + symbols[ELF64_R_SYM(r[i].r_info)].st_name, found->symbol) == 0) {
                // r_offset is relative to the load base.
                found->slot = reinterpret_cast<void**>(base + r[i].r_offset);
                break;
            }
        }
    }
    return 1;
}

// Points libfreerdp2's import of `symbol` at `replacement`; `without` says
// what FreeRDP does when that fails.
bool routeImport(const char* symbol, void* replacement, const char* without)
{
    ImportSlot found;
    found.symbol = symbol;
    dl_iterate_phdr(findImportSlot, &found);
    if (!found.slot) {
        WLog_WARN(RDP_CLIENT_TAG, "%s or its import of %s not found: %s", kLibrary, symbol, without);
        return false;
    }
    const auto at = reinterpret_cast<uintptr_t>(found.slot);
    // Only a slot lying wholly inside PT_GNU_RELRO, which the loader makes read-only after
    // relocation, needs its page unprotected.
    const bool readOnly = at >= found.relroStart && at + sizeof(void*) <= found.relroEnd;
    const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (readOnly && ::mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0) {
        WLog_WARN(RDP_CLIENT_TAG, "the import of %s in %s cannot be changed: %s", symbol, kLibrary, without);
        return false;
    }
    // An atomic release store, so a thread calling through the slot at this moment reads either
    // the whole old address or the whole new one.
    __atomic_store_n(found.slot, replacement, __ATOMIC_RELEASE);
    // The page goes back to read-only only when it was made writable here.
    if (readOnly) {
        ::mprotect(page, pageSize, PROT_READ);
    }
    return true;
}

// Waits up to timeoutMs for a descriptor of the context's transport; true
// when one became readable.
bool pollTransport(rdpContext* context, unsigned timeoutMs)
{
    void* readable[kMaxFds] = {};
    void* writable[kMaxFds] = {};
    int readCount = 0;
    int writeCount = 0;
    // With no instance, a failed fetch, or a read count outside 1 to 64, the wait becomes a plain,
    // forwarding sleep that reports nothing readable.
    if (!context->instance || !freerdp_get_fds(context->instance, readable, &readCount, writable, &writeCount) ||
        readCount <= 0 || readCount > kMaxFds) {
        pollWhileForwarding(nullptr, 0, static_cast<int>(timeoutMs));
        return false;
    }
    struct pollfd fds[kMaxFds];
    for (int i = 0; i < readCount; ++i) {
        // FreeRDP hands descriptors back as pointer-sized handles; they are cast back to ints for
        // poll.
        fds[i] = {static_cast<int>(reinterpret_cast<intptr_t>(readable[i])), POLLIN, 0};
    }
    return pollWhileForwarding(fds, static_cast<nfds_t>(readCount), static_cast<int>(timeoutMs)) > 0;
}

} // namespace

ConnectWaitPlan planConnectWait(unsigned askedMs, unsigned owedMs)
{
    // The payback is capped at kMaxPaybackMs: with 100 ms asked and 600 owed, the timeout is 500
    // ms.
    const unsigned payback = owedMs < kMaxPaybackMs ? owedMs : kMaxPaybackMs;
    return {askedMs + payback};
}

unsigned owedAfterConnectWait(unsigned askedMs, unsigned owedMs, unsigned waitedMs)
{
    // A short wait adds its shortfall to the debt (asked 100, waited 30, owed 0 gives 70); a
    // longer one pays the debt off (asked 100, waited 170, owed 70 gives 0).
    if (waitedMs < askedMs) {
        return owedMs + (askedMs - waitedMs);
    }
    const unsigned paid = waitedMs - askedMs;
    return paid >= owedMs ? 0 : owedMs - paid;
}

bool installConnectWait()
{
    static std::once_flag once;
    static bool routed = false;
    // call_once applies both patches once per process, however many connections call this; only
    // the Sleep result is returned, and a failed poll patch is only logged.
    std::call_once(once, [] {
        routed = routeImport(kSleep, reinterpret_cast<void*>(&replacementSleep),
                             "its connect loop keeps its 100 ms turns and relays nothing while it waits");
        routeImport(kPoll, reinterpret_cast<void*>(&pollForFreeRdp),
                    "a write that waits for room relays nothing while it waits");
    });
    return routed;
}

ConnectWaitScope::ConnectWaitScope(rdpContext* context) : previous_(t_context)
{
    t_context = context;
    t_owedMs = 0;
    t_instantWakes = 0;
}

ConnectWaitScope::~ConnectWaitScope()
{
    t_context = previous_;
    // The forwarder is cleared rather than restored, so an outer scope has no forwarder once an
    // inner one ends.
    t_forwarder = nullptr;
    t_forwardCost = nullptr;
}

void ConnectWaitScope::forwardWhileWaiting(RelayForwarder* forwarder, std::atomic<uint64_t>* cost)
{
    t_forwarder = forwarder;
    // The cost counter is kept only alongside a forwarder.
    t_forwardCost = forwarder ? cost : nullptr;
}

int pollForFreeRdp(struct pollfd* fds, nfds_t count, int timeoutMs)
{
    return pollWhileForwarding(fds, count, timeoutMs);
}

unsigned forwardingWaits()
{
    return t_forwardingWaits;
}

unsigned waitForTransport(unsigned ms)
{
    rdpContext* context = t_context;
    // After kMaxInstantWakes readable zero-length waits in a row, one full sleep breaks the run
    // and resets the count.
    if (!context || t_instantWakes >= kMaxInstantWakes) {
        t_instantWakes = 0;
        // A plain sleep, during which a session's relayed bytes still move.
        pollWhileForwarding(nullptr, 0, static_cast<int>(ms));
        return ms;
    }
    const uint64_t start = nowMs();
    // The timeout includes part of the owed time, so early wakes do not shorten the connect loop's
    // total waiting.
    const bool readable = pollTransport(context, planConnectWait(ms, t_owedMs).timeoutMs);
    const auto waited = static_cast<unsigned>(nowMs() - start);
    t_owedMs = owedAfterConnectWait(ms, t_owedMs, waited);
    // Only a readable wake measured at 0 ms counts toward the run; any other wait resets it.
    t_instantWakes = readable && waited == 0 ? t_instantWakes + 1 : 0;
    // The time actually waited, which can exceed the time asked while a debt is being paid back.
    return waited;
}

} // namespace rdp
