// Byte counts rounded to the system's memory pages, for the engine's own
// mappings (the frames, the decode scratch). Pure functions; any thread.
#pragma once

#include <cstddef>

namespace rdp {

size_t pageBytes();
// The whole pages within `bytes`.
size_t pagesBelow(size_t bytes);
// The whole pages that hold `bytes`.
size_t pagesAbove(size_t bytes);

} // namespace rdp
