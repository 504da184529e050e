// libFuzzer target over what the custom channels do with the host's bytes:
// the whole input as one message to every channel's handler, then the input
// read as a script of chunks (channel, flags, lengths chosen by the input)
// through one reassembler per channel, each completed message handed to its
// channel's handler. Every message sits in a buffer of exactly its size, so
// a read past its end is caught.
#include <winpr/synch.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/channels/ChannelReassembler.h"
#include "engine/channels/HostReports.h"
#include "engine/core/RdpClientObject.h"

namespace {

using Handler = void (*)(RdpClientObject*, channels::ReadCursor&);
constexpr Handler kHandlers[6] = {channels::VirtualChannel1_process, channels::VirtualChannel2_process,
                                  channels::VirtualChannel3_process, channels::VirtualChannel4_process,
                                  channels::VirtualChannel5_process, channels::VirtualChannel7_process};

int ignoreResult(int64_t, int, int64_t, int64_t)
{
    return 1;
}

RdpClientObject* freshRecord()
{
    static RdpClientObject* record = [] {
        auto* r = new RdpClientObject{};
        InitializeCriticalSectionAndSpinCount(&r->GLock, 4000);
        r->RdpResultCallback = ignoreResult;
        return r;
    }();
    // The tables start empty for every input, as on a new connection.
    EnterCriticalSection(&record->GLock);
    record->TaskNum = 0;
    record->GLangNum = 0;
    record->GSessionUsr[0] = '\0';
    // A user of its own, so a reported session user can differ (log-off path).
    record->BufUsrId[0] = 'u';
    record->BufUsrId[1] = '\0';
    record->GToLogoff = 0;
    LeaveCriticalSection(&record->GLock);
    return record;
}

void handle(Handler handler, RdpClientObject* record, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> exact(data, data + size);
    channels::ReadCursor cursor(exact.data(), exact.size());
    handler(record, cursor);
    if (record->TaskNum < 0 || record->TaskNum > TASKBAR_MAX || record->GLangNum < 0 ||
        record->GLangNum > INPUTMETHOD_MAX) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RdpClientObject* record = freshRecord();
    for (Handler handler : kHandlers) {
        handle(handler, record, data, size);
    }

    // A small cap, so the fuzzer reaches the oversized path with short inputs.
    std::vector<channels::ChannelReassembler> reassemblers(6, channels::ChannelReassembler(512));
    size_t i = 0;
    while (size - i >= 3) {
        const uint8_t control = data[i++];
        const size_t channel = control % 6;
        const uint32_t flags = (control >> 3) & 0x63; // FIRST, LAST, SUSPEND, RESUME
        const uint32_t length = data[i++];
        const uint32_t announced = data[i++];
        const uint32_t total = (control & 0x04) ? length : announced * 8;
        const uint32_t available = static_cast<uint32_t>(size - i) < length ? static_cast<uint32_t>(size - i) : length;
        std::vector<uint8_t> chunk(data + i, data + i + available);
        i += available;
        channels::ChannelReassembler& r = reassemblers[channel];
        if (r.addChunk(chunk.data(), available, total, flags) == channels::ChunkResult::Complete) {
            const std::vector<uint8_t> message = r.take();
            if (message.size() > 512) {
                __builtin_trap();
            }
            handle(kHandlers[channel], record, message.data(), message.size());
        }
    }
    return 0;
}
