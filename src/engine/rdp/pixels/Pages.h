// Byte counts rounded to the system's memory pages, for the engine's own
// mappings (the frames, the decode scratch). Pure functions; any thread.
#pragma once

#include <cstddef>

namespace rdp {

size_t pageBytes();
// The bytes of the whole pages within `bytes`: `bytes` rounded down to a
// multiple of the page.
size_t roundedDownToPages(size_t bytes);
// The bytes of the whole pages that hold `bytes`: `bytes` rounded up to a
// multiple of the page.
size_t roundedUpToPages(size_t bytes);

} // namespace rdp
