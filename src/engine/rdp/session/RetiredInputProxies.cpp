#include "engine/rdp/session/RetiredInputProxies.h"

#include <cstdlib>

namespace rdp {

RetiredInputProxies::~RetiredInputProxies()
{
    freeAll();
}

void RetiredInputProxies::follow(rdpInputProxy* now)
{
    keepIfReplaced(followed_, now);
    followed_ = now;
}

void RetiredInputProxies::keepIfReplaced(rdpInputProxy* before, rdpInputProxy* now)
{
    if (before && before != now) {
        proxies_.push_back(before);
    }
}

// FreeRDP allocates a proxy with calloc and frees it with free
// (input_message_proxy_free); it owns nothing else.
void RetiredInputProxies::freeAll()
{
    for (rdpInputProxy* proxy : proxies_) {
        std::free(proxy);
    }
    proxies_.clear();
    followed_ = nullptr;
}

} // namespace rdp
