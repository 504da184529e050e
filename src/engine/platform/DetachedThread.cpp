#include "engine/platform/DetachedThread.h"

#include <cstdio>
#include <system_error>
#include <thread>

bool start_detached(std::function<void()> body)
{
    try {
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error& e) {
        std::printf("calvora.rdp\nstart_detached|no thread: %s\n", e.what());
        return false;
    }
}
