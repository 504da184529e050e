#include "engine/rdp/RetiredInputProxies.h"

#include <cstdlib>

namespace rdp {

RetiredInputProxies::~RetiredInputProxies()
{
    freeAll();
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
}

} // namespace rdp
