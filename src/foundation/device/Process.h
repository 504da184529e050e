#pragma once

// A process value with no content of its own: the device helpers'
// placeholder type, constructible and copyable, nothing more. Programs are
// started elsewhere, always with an argument list.
class Process {
public:
    Process() {}
};
