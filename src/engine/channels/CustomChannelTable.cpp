/*
 * Builds the fixed table of the seven channels. Channels 1 to 5 and 7 use the report options and a
 * handler from HostReports. Channel 6, the control channel, uses options without the protocol flag
 * and has no handler, so its incoming messages are released unread. Lookups index the table by
 * number minus one.
 */
#include "engine/channels/CustomChannelTable.h"

#include <winpr/wtsapi.h>

#include "engine/channels/HostReports.h"
#include "engine/rdp/session/ChannelSetup.h"

namespace channels {
namespace {

constexpr ULONG kReportOptions = CHANNEL_OPTION_INITIALIZED | CHANNEL_OPTION_ENCRYPT_RDP | CHANNEL_OPTION_COMPRESS_RDP |
                                 CHANNEL_OPTION_SHOW_PROTOCOL;
// The control channel is not shown to the host's protocol list.
constexpr ULONG kControlOptions = CHANNEL_OPTION_INITIALIZED | CHANNEL_OPTION_ENCRYPT_RDP | CHANNEL_OPTION_COMPRESS_RDP;

// The combined flags are pinned to the exact option words the host expects, so a change to any
// flag fails the build instead of changing what the host sees.
static_assert(kReportOptions == 0xC0A00000 && kControlOptions == 0xC0800000, "the host expects these option words");
static_assert(rdp::kCustomChannelCount == kCustomChannelCount, "one entry per channel name");

const CustomChannelSpec kChannels[kCustomChannelCount] = {
    {1, rdp::kCustomChannelNames[0], kReportOptions, VirtualChannel1_process},
    {2, rdp::kCustomChannelNames[1], kReportOptions, VirtualChannel2_process},
    {3, rdp::kCustomChannelNames[2], kReportOptions, VirtualChannel3_process},
    {4, rdp::kCustomChannelNames[3], kReportOptions, VirtualChannel4_process},
    {5, rdp::kCustomChannelNames[4], kReportOptions, VirtualChannel5_process},
    {6, rdp::kCustomChannelNames[5], kControlOptions, nullptr},
    {7, rdp::kCustomChannelNames[6], kReportOptions, VirtualChannel7_process},
};

} // namespace

const CustomChannelSpec& customChannelSpec(int number)
{
    // There is no range check, so callers must pass 1 to 7; for example, 6 gives kChannels[5], the
    // control channel.
    return kChannels[number - 1];
}

} // namespace channels
