/*
 * Prints guardCallback's log line, substituting fixed texts when where or what is null.
 */
#include "engine/core/CallbackGuard.h"

#include <cstdio>

void logCallbackException(const char* where, const char* what) noexcept
{
    std::printf("calvora.rdp\n%s|exception stopped here (%s).\n", where ? where : "callback",
                what ? what : "not a std::exception");
}
