#pragma once

// For the lifetime of the object, windows are built as on an X server
// without a compositing manager: nothing of them is see-through.

#include "widgets/window/WindowTranslucency.h"

class WithoutCompositor {
public:
    WithoutCompositor() { WindowTranslucency::setOverride(false); }
    ~WithoutCompositor() { WindowTranslucency::setOverride(std::nullopt); }
    WithoutCompositor(const WithoutCompositor&) = delete;
    WithoutCompositor& operator=(const WithoutCompositor&) = delete;
};
