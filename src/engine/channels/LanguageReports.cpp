// The host's input languages: a list that replaces the table, or the one
// language that became active.
#include <cstdio>
#include <cstring>

#include "engine/channels/HostReportParts.h"
#include "engine/core/CalvoraRdp.h"

namespace channels {
namespace {

constexpr uint8_t kLanguageList = 1;
// u32 id, the u32 count of an empty name, u8 active flag.
constexpr size_t kLanguageEntryMinSize = 9;

bool readLanguage(ReadCursor& message, tagInputLanguage_& out)
{
    return message.readU32(out.id) && message.readString(out.name, sizeof(out.name)) && message.readU8(out.flag);
}

} // namespace

void handleInputLanguages(RdpClientObject* record, ReadCursor& message, int channel)
{
    uint8_t action;
    if (!message.readU8(action)) {
        return;
    }
    if (action != kLanguageList) {
        uint32_t id;
        if (!message.readU32(id)) {
            return;
        }
        CriticalSectionGuard guard(record->GLock);
        for (int i = 0; i < record->GLangNum && i < INPUTMETHOD_MAX; ++i) {
            record->GLangList[i].flag = record->GLangList[i].id == id ? 1 : 0;
        }
        return;
    }
    bool full = false;
    {
        CriticalSectionGuard guard(record->GLock);
        record->GLangNum = 0;
        // An entry is stored only when it is whole; a cut one ends the list.
        while (message.remaining() >= kLanguageEntryMinSize) {
            tagInputLanguage_ entry{};
            if (!readLanguage(message, entry)) {
                break;
            }
            record->GLangList[record->GLangNum++] = entry;
            if (record->GLangNum == INPUTMETHOD_MAX) {
                full = true;
                break;
            }
        }
    }
    if (full) {
        std::printf("VirtualChannel%d_process|eCmdInputLanguage|INPUTMETHOD_MAX == inputnum\n", channel);
    }
}

} // namespace channels
