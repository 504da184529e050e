// Linked into every end-to-end program that runs the engine in its own
// process: before the process ends the engine's threads have ended, as the
// program's own exit waits for them. A client thread that outlived its stop
// may still be freeing its client when the last case returns; an exit under
// it would let the leak check see that client as lost and run the
// libraries' clean-up beneath the thread.
#include <gtest/gtest.h>

#include "build_slowdown.h"
#include "engine/api/CalvoraApi.h"

namespace {

class EngineThreadsAtExit : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (apiWaitForEngineThreads(build_slowdown::scaledMs(10000)) != 1) {
            ADD_FAILURE() << "engine threads still running at the end of the program";
        }
    }
};

::testing::Environment* const engineThreadsAtExit = ::testing::AddGlobalTestEnvironment(new EngineThreadsAtExit());

} // namespace
