#pragma once

// A key value with no content of its own: the device helpers' placeholder
// type, constructible and copyable, nothing more.
class TKey {
public:
    TKey() {}
};
