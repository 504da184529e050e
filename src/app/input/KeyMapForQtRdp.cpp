/*
 * Looks up a Qt key in a fixed hash table of PC set-1 scan codes, built once on first use. Codes
 * above 0xFF carry the extended flag. For example, 0x148 is the E0 prefix plus 0x48 for the Up
 * arrow, which keeps it apart from keypad 8, which sends 0x48 alone. Several Qt keys share one
 * code on purpose.
 */
#include "app/input/KeyMapForQtRdp.h"

#include <Qt>

#include <unordered_map>

namespace {

// Some values are not what a PC keyboard sends: Key_Plus and Key_Equal both
// give the equals key (Shift+= reaches the host as Shift plus that key),
// Key_Delete gives Backspace and Key_Enter the main Return key. Hosts and
// their users rely on these exact codes, so they stay.
const std::unordered_map<int, int>& scanCodes()
{
    // Besides the pairs named above, Key_Asterisk and Key_multiply both give 0x37, and
    // Key_brokenbar and Key_NumLock both give 0x45. Each Qt key is listed once, because an
    // unordered_map built from an initializer list keeps only the first of any repeated key.
    static const std::unordered_map<int, int> table{
        {Qt::Key_Space, 0x39},
        {Qt::Key_Apostrophe, 0x28},
        {Qt::Key_Asterisk, 0x37},
        {Qt::Key_Plus, 0x0D},
        {Qt::Key_Comma, 0x33},
        {Qt::Key_Minus, 0x0C},
        {Qt::Key_Period, 0x34},
        {Qt::Key_Slash, 0x35},
        {Qt::Key_0, 0x0B},
        {Qt::Key_1, 0x02},
        {Qt::Key_2, 0x03},
        {Qt::Key_3, 0x04},
        {Qt::Key_4, 0x05},
        {Qt::Key_5, 0x06},
        {Qt::Key_6, 0x07},
        {Qt::Key_7, 0x08},
        {Qt::Key_8, 0x09},
        {Qt::Key_9, 0x0A},
        {Qt::Key_Semicolon, 0x27},
        {Qt::Key_Equal, 0x0D},
        {Qt::Key_A, 0x1E},
        {Qt::Key_B, 0x30},
        {Qt::Key_C, 0x2E},
        {Qt::Key_D, 0x20},
        {Qt::Key_E, 0x12},
        {Qt::Key_F, 0x21},
        {Qt::Key_G, 0x22},
        {Qt::Key_H, 0x23},
        {Qt::Key_I, 0x17},
        {Qt::Key_J, 0x24},
        {Qt::Key_K, 0x25},
        {Qt::Key_L, 0x26},
        {Qt::Key_M, 0x32},
        {Qt::Key_N, 0x31},
        {Qt::Key_O, 0x18},
        {Qt::Key_P, 0x19},
        {Qt::Key_Q, 0x10},
        {Qt::Key_R, 0x13},
        {Qt::Key_S, 0x1F},
        {Qt::Key_T, 0x14},
        {Qt::Key_U, 0x16},
        {Qt::Key_V, 0x2F},
        {Qt::Key_W, 0x11},
        {Qt::Key_X, 0x2D},
        {Qt::Key_Y, 0x15},
        {Qt::Key_Z, 0x2C},
        {Qt::Key_BracketLeft, 0x1A},
        {Qt::Key_Backslash, 0x2B},
        {Qt::Key_BracketRight, 0x1B},
        {Qt::Key_QuoteLeft, 0x29},
        {Qt::Key_brokenbar, 0x45},
        {Qt::Key_multiply, 0x37},
        {Qt::Key_Escape, 0x01},
        {Qt::Key_Tab, 0x0F},
        {Qt::Key_Backspace, 0x0E},
        {Qt::Key_Return, 0x1C},
        {Qt::Key_Enter, 0x1C},
        {Qt::Key_Insert, 0x152},
        {Qt::Key_Delete, 0x0E},
        {Qt::Key_SysReq, 0x137},
        {Qt::Key_Home, 0x147},
        {Qt::Key_End, 0x14F},
        {Qt::Key_Left, 0x14B},
        {Qt::Key_Up, 0x148},
        {Qt::Key_Right, 0x14D},
        {Qt::Key_Down, 0x150},
        {Qt::Key_PageUp, 0x149},
        {Qt::Key_PageDown, 0x151},
        {Qt::Key_Shift, 0x2A},
        {Qt::Key_Control, 0x1D},
        {Qt::Key_Alt, 0x38},
        {Qt::Key_CapsLock, 0x3A},
        {Qt::Key_NumLock, 0x45},
        {Qt::Key_ScrollLock, 0x46},
        {Qt::Key_F1, 0x3B},
        {Qt::Key_F2, 0x3C},
        {Qt::Key_F3, 0x3D},
        {Qt::Key_F4, 0x3E},
        {Qt::Key_F5, 0x3F},
        {Qt::Key_F6, 0x40},
        {Qt::Key_F7, 0x41},
        {Qt::Key_F8, 0x42},
        {Qt::Key_F9, 0x43},
        {Qt::Key_F10, 0x44},
        {Qt::Key_F11, 0x57},
        {Qt::Key_F12, 0x58},
    };
    return table;
}

} // namespace

// Both lookups use the same static table. For Qt::Key_Up the find succeeds and returns 0x148.
// Qt::Key_Meta is not in the table, so the end comparison yields 0.
int KeyMapForQtRdp::getQtScanCode(int qtKey)
{
    const auto found = scanCodes().find(qtKey);
    return found == scanCodes().end() ? 0 : found->second;
}
