/*
 * Rounds byte counts to whole system pages; the page size is asked once.
 */
#include "engine/rdp/pixels/Pages.h"

#include <unistd.h>

namespace rdp {

size_t pageBytes()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t roundedDownToPages(size_t bytes)
{
    return bytes / pageBytes() * pageBytes();
}

size_t roundedUpToPages(size_t bytes)
{
    // With 4096-byte pages, 5000 gives 8192 and 4096 stays 4096.
    return (bytes + pageBytes() - 1) / pageBytes() * pageBytes();
}

} // namespace rdp
