// Compiled by two tests: as it stands the compiler must reject it (text that
// came from outside must never reach CommonLog::log as its format); with
// SAFE_FORM defined, the same call with a literal format must compile, which
// shows that the rejection is about the format and nothing else.
#include "foundation/log/CommonLog.h"

void logPeerText(const char* peerText)
{
#ifdef SAFE_FORM
    CommonLog::instance()->log(ERROR, "peer", "%s", peerText);
#else
    CommonLog::instance()->log(ERROR, "peer", peerText);
#endif
}
