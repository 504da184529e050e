// Tables of a connection that callers of the interface read: the remote
// applications sent by the host agent and the remote windows reported by the
// host. Plain fixed-size records, so a caller can copy them as they are.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    CLDAPPINFO_MAX = 128,
    TASKBAR_MAX = 128,
    INPUTMETHOD_MAX = 50,
};

// One remote application.
typedef struct tagCLDAPPINFO_ {
    char name[256];
    char path[256];
    char iconKey[256]; // empty: the application has no icon
    char startParam[256];
    uint8_t* iconData; // owned by the engine; null until the agent sent it
    int64_t iconLen;
    int32_t defaultFlag; // 1: start it as soon as the host reports the logon
    int32_t index;       // position in the agent's list
} tagCLDAPPINFO_;

// One remote window.
typedef struct tagTaskBar_ {
    uint32_t hwnd;     // the host's handle of the window
    uint64_t reserved; // set to 0 when the entry is added
    char title[128];   // as the host sent it (GBK)
    int32_t value;     // sent with the window
    char path[260];
} tagTaskBar_;

// One input language the host reported.
typedef struct tagInputLanguage_ {
    uint32_t id;
    char name[128];
    uint8_t flag;
} tagInputLanguage_;

#ifdef __cplusplus
}
#endif
