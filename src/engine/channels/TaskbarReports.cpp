// The host's window reports: the rectangles of its application windows
// (is any of them a real window?) and the task bar of remote windows.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/api/CalvoraEvents.h"
#include "engine/channels/ChannelCommands.h"
#include "engine/channels/HostReportParts.h"
#include "engine/core/CalvoraRdp.h"

namespace channels {
namespace {

// A window lower than this is a tool tip or a bar, not an application window.
constexpr uint32_t kMinAppWindowHeight = 30;
// Four u32 edges (left, top, right, bottom) at 4 bytes each give 16; the loop reads a rectangle
// only when this many bytes remain, so its four unchecked readU32 calls cannot fail.
constexpr size_t kRectangleSize = 16;

// One add staged off the record: the title and path buffers have the table entry's sizes, so
// addTask can copy them whole with memcpy, and readString always leaves them terminated.
struct TaskbarAdd {
    uint32_t hwnd;
    char title[sizeof(tagTaskBar_::title)];
    uint32_t value;
    char path[sizeof(tagTaskBar_::path)];
};

// Parsed whole before anything changes: a message cut inside a field adds
// nothing.
bool readTaskbarAdd(ReadCursor& message, uint32_t hwnd, TaskbarAdd& out)
{
    out.hwnd = hwnd;
    return message.readString(out.title, sizeof(out.title)) && message.readU32(out.value) &&
           message.readString(out.path, sizeof(out.path));
}

// Appends at TaskNum only while the table is below TASKBAR_MAX. The index is taken inside the lock
// and reported after release, because the result hook runs unlocked. When the table is full,
// nothing is stored and one line is logged: through WLog on channel 1, through printf otherwise.
void addTask(RdpClientObject* record, const TaskbarAdd& add, int channel)
{
    int index = -1;
    {
        CriticalSectionGuard guard(record->GLock);
        if (record->TaskNum < TASKBAR_MAX) {
            index = record->TaskNum;
            tagTaskBar_& entry = record->TaskList[index];
            entry.reserved = 0;
            entry.hwnd = add.hwnd;
            std::memcpy(entry.title, add.title, sizeof(entry.title));
            // The host's u32 is kept as int32, so 0xFFFFFFFF is stored as -1.
            entry.value = static_cast<int32_t>(add.value);
            std::memcpy(entry.path, add.path, sizeof(entry.path));
            ++record->TaskNum;
        }
    }
    if (index >= 0) {
        reportResult(record, RESULT_TYPE_TASK_ADDED, index, 0);
    } else if (channel == 1) {
        WLog_INFO(CUSTOM_CHANNELS_TAG, "VirtualChannel1_process %" PRId64 " |eCmdDummyTaskbar2|TASKBAR_MAX == tasknum ",
                  record->CliIndex);
    } else {
        std::printf("VirtualChannel2_process|eCmdDummyTaskbar2|TASKBAR_MAX == tasknum\n");
    }
}

// Returns the first entry with this hwnd, or -1. The scan never passes TASKBAR_MAX even when
// TaskNum is larger, and both callers hold GLock around it.
int findTask(const RdpClientObject* record, uint32_t hwnd)
{
    for (int i = 0; i < record->TaskNum && i < TASKBAR_MAX; ++i) {
        if (record->TaskList[i].hwnd == hwnd) {
            return i;
        }
    }
    return -1;
}

// Finds the entry under the lock, reports it unlocked, then takes the lock again and looks the
// entry up once more. Between the two locks another message may have shifted or removed it, so the
// second lookup can give a different index or none.
void removeTask(RdpClientObject* record, uint32_t hwnd)
{
    int index;
    {
        CriticalSectionGuard guard(record->GLock);
        index = findTask(record, hwnd);
    }
    if (index < 0) {
        return;
    }
    // Reported while the entry is still there, so a listener can read it.
    reportResult(record, RESULT_TYPE_TASK_REMOVED, index, 0);
    CriticalSectionGuard guard(record->GLock);
    index = findTask(record, hwnd);
    if (index < 0) {
        return;
    }
    // With TaskNum 5 and index 1, the memmove shifts entries 2 to 4 (5 - 1 - 1 = 3 entries) down
    // by one, entry 4 is zeroed and TaskNum becomes 4. When the last entry is removed, 0 bytes
    // move.
    const int count = record->TaskNum < TASKBAR_MAX ? record->TaskNum : TASKBAR_MAX;
    std::memmove(&record->TaskList[index], &record->TaskList[index + 1],
                 sizeof(tagTaskBar_) * static_cast<size_t>(count - index - 1));
    std::memset(&record->TaskList[count - 1], 0, sizeof(tagTaskBar_));
    record->TaskNum = count - 1;
}

// Every entry with this hwnd is renamed, since addTask does not reject duplicates. The indices are
// gathered under the lock and each one is reported after release. snprintf with "%s" cuts the
// title to the entry's size and terminates it.
void renameTasks(RdpClientObject* record, uint32_t hwnd, const char* title)
{
    std::vector<int> renamed;
    {
        CriticalSectionGuard guard(record->GLock);
        for (int i = 0; i < record->TaskNum && i < TASKBAR_MAX; ++i) {
            tagTaskBar_& entry = record->TaskList[i];
            if (entry.hwnd == hwnd) {
                std::snprintf(entry.title, sizeof(entry.title), "%s", title);
                renamed.push_back(i);
            }
        }
    }
    for (int index : renamed) {
        reportResult(record, RESULT_TYPE_TASK_RENAMED, index, 0);
    }
}

} // namespace

// Stops at the first tall rectangle. GHasAppWnd is written on every message, so an empty one sets
// it to 0. GRunappCnt is read under the same lock only for the log line.
void handleWindowRectangles(RdpClientObject* record, ReadCursor& message, int channel)
{
    bool hasAppWindow = false;
    // Only whole rectangles are read: a cut one at the end is ignored.
    while (message.remaining() >= kRectangleSize) {
        uint32_t left, top, right, bottom;
        message.readU32(left);
        message.readU32(top);
        message.readU32(right);
        message.readU32(bottom);
        // Unsigned on purpose: a bottom above the top counts as tall.
        if (static_cast<uint32_t>(bottom - top) > kMinAppWindowHeight) {
            hasAppWindow = true;
            break;
        }
    }
    int32_t started;
    {
        CriticalSectionGuard guard(record->GLock);
        record->GHasAppWnd = hasAppWindow ? 1 : 0;
        started = record->GRunappCnt;
    }
    if (!hasAppWindow) {
        return;
    }
    if (channel == 1) {
        WLog_INFO(CUSTOM_CHANNELS_TAG,
                  "VirtualChannel1_process %" PRId64 " |eCmdRefresh2|has app window|g_runapp_cnt:%d", record->CliIndex,
                  started);
    } else {
        std::printf("VirtualChannel2_process|eCmdRefresh2|has app window\n");
    }
}

// The actions flags choose which of add, remove and rename this channel honours. A disabled or
// unknown action is dropped without touching the record.
void handleTaskbar(RdpClientObject* record, ReadCursor& message, int channel, TaskbarActions actions)
{
    if (channel == 2) {
        std::printf("VirtualChannel2_process|eCmdDummyTaskbar2|bgn\n");
    }
    // A message must hold more than the 4-byte hwnd. A 5-byte message passes this check and is
    // still dropped when readU16 fails.
    if (message.remaining() <= 4) {
        return;
    }
    uint32_t hwnd;
    uint16_t action;
    if (!message.readU32(hwnd) || !message.readU16(action)) {
        return;
    }
    // The action is compared as a signed 16-bit value, so 0xFFFF is taken as -1.
    switch (static_cast<int16_t>(action)) {
    case kTaskbarAdd: {
        TaskbarAdd add{};
        if (actions.add && readTaskbarAdd(message, hwnd, add)) {
            addTask(record, add, channel);
        }
        break;
    }
    case kTaskbarRemove:
        if (actions.remove) {
            removeTask(record, hwnd);
        }
        break;
    case kTaskbarRename: {
        // The title buffer is used only when readString succeeds, and readString then terminates
        // it within the entry's title size.
        char title[sizeof(tagTaskBar_::title)];
        if (actions.rename && message.readString(title, sizeof(title))) {
            renameTasks(record, hwnd, title);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace channels
