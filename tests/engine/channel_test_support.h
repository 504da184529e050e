// A stand-in for FreeRDP's Ex channel entry points: loads the engine's
// custom channels without an RDP connection, records what they ask of
// FreeRDP (init, open, close, every write with its thread) and delivers
// chunks and connection events to them as FreeRDP's client thread would.
#pragma once

#include <freerdp/freerdp.h>
#include <freerdp/svc.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/api/CalvoraApi.h"
#include "engine/channels/CustomChannel.h"
#include "engine/core/CalvoraRdp.h"

namespace channeltest {

// One captured WriteEx call: the open handle the channel passed, its own copy of the bytes, and
// the thread that made the call, so a test can check both what was sent and from which thread.
struct Write {
    DWORD openHandle;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};

// Keeps up to seven channels in slots 1 to 7, each reached by its number n. The static entry
// points find the table through current(), so only one table may live at a time: constructing one
// takes over the pointer and destroying it clears the pointer.
class FakeChannelTable {
public:
    // What this table keeps for one channel: the definition and init callback that InitEx stored,
    // the open callback and handle from OpenEx, whether it is open, and how many times CloseEx
    // closed it.
    struct Channel {
        CHANNEL_DEF def{};
        void* userParam = nullptr;
        void* clientContext = nullptr;
        PCHANNEL_INIT_EVENT_EX_FN initEvent = nullptr;
        PCHANNEL_OPEN_EVENT_EX_FN openEvent = nullptr;
        DWORD openHandle = 0;
        bool open = false;
        int closes = 0;
    };

    // Registers this table as the current one before filling the entry points, so that the static
    // callbacks below can find it as soon as a channel calls them.
    explicit FakeChannelTable(rdpContext* context)
    {
        current() = this;
        points_.cbSize = sizeof(points_);
        points_.protocolVersion = VIRTUAL_CHANNEL_VERSION_WIN2000;
        points_.pVirtualChannelInitEx = &FakeChannelTable::initEx;
        points_.pVirtualChannelOpenEx = &FakeChannelTable::openEx;
        points_.pVirtualChannelCloseEx = &FakeChannelTable::closeEx;
        points_.pVirtualChannelWriteEx = &FakeChannelTable::writeEx;
        points_.MagicNumber = FREERDP_CHANNEL_MAGIC_NUMBER;
        points_.context = context;
    }
    // Sends TERMINATED to each slot that still has an init callback, so the channels end before
    // the table goes. terminate clears that callback, so a slot a test already terminated is not
    // terminated twice.
    ~FakeChannelTable()
    {
        for (int n = 1; n <= 7; ++n) {
            if (slot(n).initEvent) {
                terminate(n);
            }
        }
        current() = nullptr;
    }

    // Runs channel n's entry as FreeRDP does at pre-connect.
    BOOL load(int n)
    {
        // The init handle given to the entry is the address of slot n, and numberOf maps it back
        // to n when the channel later calls InitEx, OpenEx, CloseEx or WriteEx with it.
        return channels::customChannelEntry(n)(reinterpret_cast<PCHANNEL_ENTRY_POINTS_EX>(&points_), initHandle(n));
    }
    void connect(int n) { event(n, CHANNEL_EVENT_CONNECTED); }
    void disconnect(int n) { event(n, CHANNEL_EVENT_DISCONNECTED); }
    // Clearing initEvent after the event marks the slot as ended for the destructor; event must
    // not be called for the slot again until a new load stores a callback.
    void terminate(int n)
    {
        event(n, CHANNEL_EVENT_TERMINATED);
        slot(n).initEvent = nullptr;
    }
    // Needs a prior load whose InitEx stored the callback; it is called with slot n's userParam
    // and init handle, as FreeRDP would call it.
    void event(int n, UINT e)
    {
        Channel& c = slot(n);
        c.initEvent(c.userParam, initHandle(n), e, nullptr, 0);
    }

    // One chunk as FreeRDP delivers it.
    void chunk(int n, const uint8_t* data, uint32_t length, uint32_t total, uint32_t flags)
    {
        // Needs the channel opened, since openEvent is set only by OpenEx. length is this chunk's
        // size and total is the size of the whole message.
        Channel& c = slot(n);
        c.openEvent(c.userParam, c.openHandle, CHANNEL_EVENT_DATA_RECEIVED, const_cast<uint8_t*>(data), length, total,
                    flags);
    }
    // A whole message cut into chunks of at most chunkSize bytes.
    void deliver(int n, const std::vector<uint8_t>& message, size_t chunkSize = 1600)
    {
        // For example, a 4000-byte message with chunks of 1600 goes out as 1600 bytes flagged
        // FIRST, 1600 with no flag, and 800 flagged LAST. The do-while sends even an empty
        // message, as one zero-length chunk flagged FIRST and LAST.
        const uint32_t total = static_cast<uint32_t>(message.size());
        size_t offset = 0;
        do {
            const size_t len = std::min(chunkSize, message.size() - offset);
            uint32_t flags = 0;
            if (offset == 0) {
                flags |= CHANNEL_FLAG_FIRST;
            }
            // A message that fits in one chunk gets both FIRST and LAST.
            if (offset + len == message.size()) {
                flags |= CHANNEL_FLAG_LAST;
            }
            chunk(n, message.data() + offset, static_cast<uint32_t>(len), total, flags);
            offset += len;
        } while (offset < message.size());
    }

    // There is no bounds check: n must be from 0 to 7.
    Channel& slot(int n) { return channels_[static_cast<size_t>(n)]; }
    void* initHandle(int n) { return &channels_[static_cast<size_t>(n)]; }

    // Returns a copy taken under the lock, since writeEx may record a write from another thread
    // while a test reads.
    std::vector<Write> writes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writes_;
    }
    void clearWrites()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        writes_.clear();
    }
    // What WriteEx answers (0 accepts and completes the write at once).
    UINT writeResult = CHANNEL_RC_OK;

private:
    // A function-local static that gives the static entry points, which receive no table pointer,
    // a way to reach the live table.
    static FakeChannelTable*& current()
    {
        static FakeChannelTable* table = nullptr;
        return table;
    }
    // Answers 0 for a handle that is not one of slots 1 to 7. Slot 0 is never initialised or
    // opened.
    int numberOf(void* initHandle)
    {
        for (int n = 1; n <= 7; ++n) {
            if (initHandle == this->initHandle(n)) {
                return n;
            }
        }
        return 0;
    }

    // Accepts exactly one channel definition per call and copies it. An unknown handle or a count
    // other than 1 answers CHANNEL_RC_BAD_INIT_HANDLE and stores nothing.
    static UINT VCAPITYPE initEx(LPVOID userParam, LPVOID clientContext, LPVOID initHandle, PCHANNEL_DEF def, INT count,
                                 ULONG, PCHANNEL_INIT_EVENT_EX_FN fn)
    {
        FakeChannelTable* t = current();
        const int n = t->numberOf(initHandle);
        if (!n || count != 1) {
            return CHANNEL_RC_BAD_INIT_HANDLE;
        }
        Channel& c = t->slot(n);
        c.def = *def;
        c.userParam = userParam;
        c.clientContext = clientContext;
        c.initEvent = fn;
        return CHANNEL_RC_OK;
    }
    // The name must equal the one stored by InitEx, and a second open is refused. The open handle
    // is 100 + n (103 for slot 3), so recorded writes show which channel sent them.
    static UINT VCAPITYPE openEx(LPVOID initHandle, LPDWORD openHandle, PCHAR name, PCHANNEL_OPEN_EVENT_EX_FN fn)
    {
        FakeChannelTable* t = current();
        const int n = t->numberOf(initHandle);
        if (!n || std::strcmp(name, t->slot(n).def.name) != 0) {
            return CHANNEL_RC_UNKNOWN_CHANNEL_NAME;
        }
        Channel& c = t->slot(n);
        if (c.open) {
            return CHANNEL_RC_ALREADY_OPEN;
        }
        c.open = true;
        c.openEvent = fn;
        c.openHandle = static_cast<DWORD>(100 + n);
        *openHandle = c.openHandle;
        return CHANNEL_RC_OK;
    }
    // Counts each close so a test can check that a channel closed exactly once. Closing again
    // answers CHANNEL_RC_NOT_OPEN without counting.
    static UINT VCAPITYPE closeEx(LPVOID initHandle, DWORD)
    {
        FakeChannelTable* t = current();
        Channel& c = t->slot(t->numberOf(initHandle));
        if (!c.open) {
            return CHANNEL_RC_NOT_OPEN;
        }
        c.open = false;
        ++c.closes;
        return CHANNEL_RC_OK;
    }
    // A writeResult other than CHANNEL_RC_OK is returned before anything is recorded, so a refused
    // write leaves no trace. Otherwise the write is recorded and completed at once, on the
    // caller's thread, before WriteEx returns.
    static UINT VCAPITYPE writeEx(LPVOID initHandle, DWORD openHandle, LPVOID data, ULONG length, LPVOID userData)
    {
        FakeChannelTable* t = current();
        if (t->writeResult != CHANNEL_RC_OK) {
            return t->writeResult;
        }
        Channel& c = t->slot(t->numberOf(initHandle));
        if (!c.open) {
            return CHANNEL_RC_NOT_OPEN;
        }
        {
            // The lock covers only the record: the completion callback below runs outside it, so a
            // channel that writes again from that callback does not try to take the same
            // std::mutex twice.
            std::lock_guard<std::mutex> lock(t->mutex_);
            const auto* bytes = static_cast<const uint8_t*>(data);
            t->writes_.push_back({openHandle, std::vector<uint8_t>(bytes, bytes + length), std::this_thread::get_id()});
        }
        // FreeRDP hands the user data back with the completion.
        c.openEvent(c.userParam, openHandle, CHANNEL_EVENT_WRITE_COMPLETE, userData, length, length, 0);
        return CHANNEL_RC_OK;
    }

    CHANNEL_ENTRY_POINTS_FREERDP_EX points_{};
    // Eight entries so that channel numbers 1 to 7 index the array directly.
    std::array<Channel, 8> channels_{};
    std::mutex mutex_;
    std::vector<Write> writes_;
};

// A record made through the engine's interface (so it has a real FreeRDP
// context linked back to it, and the engine's result hook), with the events
// the hook raises captured by EventRecorder (engine_test_support.h).
struct ChannelRecord {
    // Creates the client setting through the API and looks its record up by handle. context stays
    // null when no record is found, so a test can check for that before using it.
    ChannelRecord()
    {
        apiOnInitLib();
        handle = apiCreateNewRdpClientSettingById();
        record = getRdpClientObject(handle);
        context = record ? record->ContextPtr.load() : nullptr;
    }
    int64_t handle = -1;
    RdpClientObject* record = nullptr;
    rdpContext* context = nullptr;
};

} // namespace channeltest
