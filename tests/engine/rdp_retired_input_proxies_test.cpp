// The input proxies FreeRDP replaces at a reactivation are freed with the
// client, each once, and a proxy still in use is never taken. Whether a block
// was freed is read from the allocator's count of the bytes it holds: the
// kept pointers stay in the cleared vector's buffer, so a leak checker that
// scans the heap would still find them referenced.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "build_slowdown.h"
#include "engine/rdp/session/RetiredInputProxies.h"

#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER) || defined(QEV_TEST_BUILD_THREAD_SANITIZER)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// Large enough that the blocks dwarf the vector's own few allocations, small
// enough that glibc serves them from its heap (counted in uordblks) rather
// than by mmap.
constexpr std::size_t kProxyBytes = 16 * 1024;
constexpr int kProxies = 64;
constexpr std::size_t kAllProxiesBytes = kProxyBytes * kProxies;

// The heap bytes the program holds, by its allocator's count (a sanitizer's
// allocator replaces glibc's and keeps its own).
std::size_t heldHeapBytes()
{
#if defined(QEV_TEST_BUILD_ADDRESS_SANITIZER) || defined(QEV_TEST_BUILD_THREAD_SANITIZER)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Blocks as FreeRDP makes a proxy: calloc, to be freed with free.
std::vector<rdpInputProxy*> makeProxies(int count)
{
    std::vector<rdpInputProxy*> proxies;
    for (int i = 0; i < count; ++i) {
        proxies.push_back(static_cast<rdpInputProxy*>(std::calloc(1, kProxyBytes)));
    }
    return proxies;
}

// Each proxy replaced by the next, as at one reactivation after another; the
// last is the one in use.
void keepEachReplaced(rdp::RetiredInputProxies& retired, const std::vector<rdpInputProxy*>& proxies)
{
    for (std::size_t i = 0; i + 1 < proxies.size(); ++i) {
        retired.keepIfReplaced(proxies[i], proxies[i + 1]);
    }
}

TEST(RetiredInputProxies, FreeAllFreesEveryReplacedProxyOnce)
{
    const std::size_t before = heldHeapBytes();
    std::vector<rdpInputProxy*> proxies = makeProxies(kProxies + 1);
    rdpInputProxy* const inUse = proxies.back();
    {
        rdp::RetiredInputProxies retired;
        keepEachReplaced(retired, proxies);
        ASSERT_GE(heldHeapBytes(), before + kAllProxiesBytes);

        retired.freeAll();
        EXPECT_LT(heldHeapBytes(), before + kAllProxiesBytes / 4 + kProxyBytes)
            << "the replaced proxies are still allocated";
        // Nothing is freed twice: a second call, then the destructor (the
        // sanitizer's build reports a double free).
        retired.freeAll();
    }
    EXPECT_GE(heldHeapBytes(), before + kProxyBytes) << "the proxy in use was freed";
    std::free(inUse);
}

TEST(RetiredInputProxies, TheDestructorFreesWhatWasKept)
{
    const std::size_t before = heldHeapBytes();
    {
        rdp::RetiredInputProxies retired;
        std::vector<rdpInputProxy*> proxies = makeProxies(kProxies);
        proxies.push_back(nullptr); // a client without input at the end
        keepEachReplaced(retired, proxies);
        ASSERT_GE(heldHeapBytes(), before + kAllProxiesBytes);
    }
    EXPECT_LT(heldHeapBytes(), before + kAllProxiesBytes / 4) << "the replaced proxies are still allocated";
}

// A call into FreeRDP that made no new proxy (the same one before and after),
// or a client that had none before, hands over nothing to free.
TEST(RetiredInputProxies, AProxyNotReplacedIsNotTaken)
{
    using Pick = rdpInputProxy* (*)(rdpInputProxy*);
    const Pick itself = [](rdpInputProxy* proxy) { return proxy; };
    const Pick none = [](rdpInputProxy*) -> rdpInputProxy* { return nullptr; };
    struct Case {
        const char* name;
        Pick before;
        Pick after;
    };
    const Case cases[] = {{"the same proxy after the call", itself, itself},
                          {"no proxy before the call", none, itself}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rdpInputProxy*> proxies = makeProxies(kProxies);
        const std::size_t allocated = heldHeapBytes();
        {
            rdp::RetiredInputProxies retired;
            for (rdpInputProxy* proxy : proxies) {
                retired.keepIfReplaced(c.before(proxy), c.after(proxy));
            }
            retired.freeAll();
        }
        EXPECT_GE(heldHeapBytes() + kProxyBytes, allocated) << "a proxy still in use was freed";
        for (rdpInputProxy* proxy : proxies) {
            std::free(proxy);
        }
    }
}

} // namespace
