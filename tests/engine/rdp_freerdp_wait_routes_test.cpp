// libfreerdp2's Sleep and poll routed to the engine's waits, and the import
// redirect under them: what it finds, and what it answers when it cannot.
#include <gtest/gtest.h>

#include <ostream>

#include "engine/rdp/waits/FreeRdpWaitRoutes.h"
#include "engine/rdp/waits/ImportRedirect.h"

namespace {

int replacement()
{
    return 0;
}

TEST(FreeRdpWaitRoutes, BothOfLibFreeRdpsWaitsAreRoutedOnce)
{
    const rdp::FreeRdpWaitRoutes first = rdp::routeFreeRdpWaits();
    EXPECT_TRUE(first.sleep);
    EXPECT_TRUE(first.poll);
    const rdp::FreeRdpWaitRoutes again = rdp::routeFreeRdpWaits();
    EXPECT_TRUE(again.sleep && again.poll) << "a second call changes nothing";
}

struct MissingImport {
    const char* library;
    const char* symbol;
};

void PrintTo(const MissingImport& c, std::ostream* os)
{
    *os << c.library << " " << c.symbol;
}

class ImportRedirectMissing : public ::testing::TestWithParam<MissingImport> {};

// Nothing is written where nothing was found: FreeRDP keeps its own wait.
TEST_P(ImportRedirectMissing, IsNotFound)
{
    const MissingImport& c = GetParam();
    EXPECT_EQ(rdp::pointImportAt(c.library, c.symbol, reinterpret_cast<void*>(&replacement)),
              rdp::ImportRedirect::NotFound);
}

INSTANTIATE_TEST_SUITE_P(Table, ImportRedirectMissing,
                         ::testing::Values(
                             // a library that is not loaded (linked in statically, say)
                             MissingImport{"libnot-loaded-here.so", "poll"},
                             // a loaded library that imports no such function
                             MissingImport{"libfreerdp2.so", "no_such_function_anywhere"}));

} // namespace
