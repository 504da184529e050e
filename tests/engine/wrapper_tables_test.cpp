// The wrapper's pure tables: the cloud mode from the form of the server id,
// what each command code does and says, the event text the listener gets,
// and the input flags.
#include <gtest/gtest.h>

#include <string>

#include "engine/api/CalvoraEvents.h"
#include "engine/wrapper/CloudModeChoice.h"
#include "engine/wrapper/EngineEventCallback.h"
#include "engine/wrapper/InputFlags.h"
#include "engine/wrapper/RemoteDesktopUtils.h"

namespace {

// One row of the cloud-mode table: the id given to the chooser, and the cloudMode and
// platformAddress it must produce.
struct CloudModeCase {
    const char* name;
    std::string serverId;
    int mode;
    std::string address;
};

// "myserver" resolves to 10.20.30.40; nothing else resolves.
std::string fakeResolve(const std::string& host)
{
    // An empty answer means the name did not resolve, and the chooser then keeps the id itself as
    // the address, as the "otherserver" row shows.
    return host == "myserver" ? "10.20.30.40" : "";
}

TEST(WrapperTables, CloudModeFollowsTheFormOfTheServerId)
{
    const std::string id24(24, 'a');
    const std::string id25(25, 'b');
    // Digits, empty ids and 24- or 25-byte ids without a dot give mode 0, and so do the 19-byte
    // form with hyphens at offsets 4, 9 and 14 and an id starting with a dot. Changing one of
    // those hyphens, or adding a dot elsewhere, gives mode 1. The address is then the resolved
    // IPv4 if the resolver answers, and otherwise the id unchanged.
    const CloudModeCase cases[] = {
        {"digits", "123456", 0, ""},
        {"empty", "", 0, ""},
        {"24 bytes without a dot", id24, 0, ""},
        {"25 bytes without a dot", id25, 0, ""},
        {"24 bytes with a dot", "aaaaaaaaaaa.aaaaaaaaaaaa", 1, "aaaaaaaaaaa.aaaaaaaaaaaa"},
        {"19-byte hyphen form", "abcd-efgh-ijkl-mnop", 0, ""},
        {"19 bytes, underscore for the second hyphen", "abcd-efgh_ijkl-mnop", 1, "abcd-efgh_ijkl-mnop"},
        {"host name that resolves", "myserver", 1, "10.20.30.40"},
        {"host name that does not resolve", "otherserver", 1, "otherserver"},
        {"dotted host", "platform.example.test", 1, "platform.example.test"},
        {"leading dot", ".x", 0, ""},
        {"digits and a dot", "10.0.0.1", 1, "10.0.0.1"},
    };
    for (const CloudModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The resolver is passed in, so this table never touches real name lookup.
        const CloudModeChoice choice = chooseCloudMode(c.serverId, fakeResolve);
        EXPECT_EQ(choice.cloudMode, c.mode);
        EXPECT_EQ(choice.platformAddress, c.address);
    }
}

TEST(WrapperTables, TheSystemResolverGivesDottedIpv4OrNothing)
{
    // This uses the machine's own resolver. A literal address comes back as it is, and "localhost"
    // depends on the host mapping it to 127.0.0.1.
    EXPECT_EQ(resolveFirstIpv4("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(resolveFirstIpv4("localhost"), "127.0.0.1");
    EXPECT_EQ(resolveFirstIpv4(""), "");
    // A name with a space under the reserved .invalid domain cannot resolve, so the answer is
    // empty rather than an error.
    EXPECT_EQ(resolveFirstIpv4("no such host name.invalid"), "");
}

struct CodeCase {
    int64_t code;
    bool reset;
    CommandAction action;
    std::string message;
};

TEST(WrapperTables, CommandCodesResetActAndSayWhatTheyShould)
{
    // Every negative code and codes 1 to 99 ask for a reset, including unlisted ones like 21 and
    // 99, which have no text. Codes 0 and 100 and above do not. Only 200, 203, 204, 411 and 412
    // carry an action.
    const CodeCase cases[] = {
        {-40, true, CommandAction::None, "数据库异常！"},
        {-36, true, CommandAction::None, "此用户已过期！"},
        {-35, true, CommandAction::None, "此用户的登录方式错误！"},
        {-34, true, CommandAction::None, "客户端被禁止登录！"},
        {-31, true, CommandAction::None, "此用户被禁止登录！"},
        {-6, true, CommandAction::None, "用户名或密码错误！"},
        {-1, true, CommandAction::None, ""},
        {0, false, CommandAction::None, "返回应用程序列表"},
        {1, true, CommandAction::None, "连接云服务器超时！"},
        {2, true, CommandAction::None, "云服务器已离线！"},
        {3, true, CommandAction::None, "连接云服务器失败！"},
        {4, true, CommandAction::None, "获取目标地址超时！"},
        {5, true, CommandAction::None, "连接目标地址超时！"},
        {6, true, CommandAction::None, "本地网络错误，请重试!"},
        {7, true, CommandAction::None, "连接云平台失败！"},
        {8, true, CommandAction::None, "发送数据失败！"},
        {9, true, CommandAction::None, "接收数据失败！"},
        {10, true, CommandAction::None, "云中心域名解析失败！"},
        {21, true, CommandAction::None, ""},
        {99, true, CommandAction::None, ""},
        {100, false, CommandAction::None, ""},
        {200, false, CommandAction::StartDefaultApps, "连接成功"},
        {202, false, CommandAction::None, ""},
        {203, false, CommandAction::RestartRdp, ""},
        {204, false, CommandAction::StopRdp, ""},
        {205, false, CommandAction::None, "远程应用程序关闭"},
        {410, false, CommandAction::None, ""},
        {411, false, CommandAction::CheckLogon, "发生网络故障，请检查网络"},
        {412, false, CommandAction::CheckLogon, "发生网络故障，请检查网络"},
        {500, false, CommandAction::None, ""},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.code);
        const CommandHandling h = commandHandling(c.code);
        EXPECT_EQ(h.reset, c.reset);
        EXPECT_EQ(h.action, c.action);
        // Wrapping the message in std::string makes the check compare text, whatever character
        // type the message is held as.
        EXPECT_EQ(std::string(h.message), c.message);
    }
}

TEST(WrapperTables, EventTextLosesQuotesAndLineBreaks)
{
    // Double quotes become single quotes and each CR LF pair is removed. A lone CR or LF is kept.
    // For "\r\r\n\n", removing the middle pair joins the outer CR and LF into a new pair, which is
    // removed as well.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say 'hi'"},
        {"line one\r\nline two\r\n", "line oneline two"},
        {"\"\r\n\"", "''"},
        {"lone \r and \n stay", "lone \r and \n stay"},
        {"\r\r\n\n", ""}, // the pair the first removal forms goes too
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(sanitizeEventText(c.first), c.second);
    }
}

TEST(WrapperTables, ReplaceAllAlsoReplacesWhatAReplacementForms)
{
    // Trace: "aaab" becomes "aab", then "ab", then "b", because each replacement forms a new "ab".
    EXPECT_EQ(str_replace_all("aaab", "ab", "b"), "b");
    EXPECT_EQ(str_replace_all("x--y", "-", "+"), "x++y");
    // An empty pattern would match everywhere, so the input comes back unchanged.
    EXPECT_EQ(str_replace_all("abc", "", "z"), "abc");
    // A replacement holding what it replaces would never end: refused.
    EXPECT_EQ(str_replace_all("aa", "a", "aa"), "aa");
}

TEST(WrapperTables, DigitsOnlyCheck)
{
    // The empty string passes because no character fails. A sign or a space is not a digit.
    EXPECT_TRUE(CheckStringIsNumber(""));
    EXPECT_TRUE(CheckStringIsNumber("0123456789"));
    EXPECT_FALSE(CheckStringIsNumber("12a"));
    EXPECT_FALSE(CheckStringIsNumber("-1"));
    EXPECT_FALSE(CheckStringIsNumber(" 1"));
}

TEST(WrapperTables, WheelFlagsKeepTheLowNineBitsOfTheRotation)
{
    // The result is 0x0200 OR'd with the rotation's low nine bits. For example, 0xFFFF & 0x1FF =
    // 0x1FF, and OR'd with 0x200 this gives 0x03FF.
    const std::pair<unsigned, uint16_t> cases[] = {
        {0x1F8, 0x03F8}, // towards the user
        {0x078, 0x0278}, // away from the user
        {0x000, 0x0200},
        {0xFFFF, 0x03FF}, // only nine bits survive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(wheelFlags(c.first), c.second);
    }
}

struct KeyCase {
    int code;
    int down;
    uint16_t flags;
    uint16_t scancode;
};

TEST(WrapperTables, KeyboardFlagsMarkPressReleaseAndExtendedKeys)
{
    // A press sets 0x4000 and a release sets 0x8000. The code's 0x100 bit adds 0x0100, and the
    // scancode is the code's low byte. 0x2E0 is 0x200 + 0xE0: bit 0x100 is clear, so it gets no
    // 0x0100 flag, and the scancode is 0xE0.
    const KeyCase cases[] = {
        {0x11D, 1, 0x4100, 0x1D},                           // right control, pressed
        {0x11D, 0, 0x8100, 0x1D}, {0x01E, 1, 0x4000, 0x1E}, // "a"
        {0x01E, 0, 0x8000, 0x1E}, {0x01E, 7, 0x4000, 0x1E}, // any non-zero down presses
        {0x2E0, 1, 0x4000, 0xE0},                           // bits above 0x1FF are not flags
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.code);
        const KeyboardInput k = keyboardInput(c.code, c.down);
        EXPECT_EQ(k.flags, c.flags);
        EXPECT_EQ(k.scancode, c.scancode);
    }
}

TEST(WrapperTables, Base64OfTheStandardAlphabet)
{
    // The last input's bytes encode to the alphabet's two non-alphanumeric characters, so both
    // directions are checked for them too.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xEF\xFF", "++//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        // The encoder takes an unsigned byte pointer and an unsigned length, so the string's data
        // and size are cast.
        EXPECT_EQ(base64_encode(reinterpret_cast<const unsigned char*>(c.first.data()),
                                static_cast<unsigned int>(c.first.size())),
                  c.second);
        EXPECT_EQ(base64_decode(c.second), c.first);
    }
    // Decoding stops at the padding or at the first character outside the alphabet.
    EXPECT_EQ(base64_decode("Zm8=Zm9v"), "fo");
    // The space is outside the alphabet, so decoding ends after "Zm9v".
    EXPECT_EQ(base64_decode("Zm9v YmFy"), "foo");
}

} // namespace
