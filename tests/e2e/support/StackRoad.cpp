#include "e2e/support/StackRoad.h"

void StackRoad::SetUp()
{
    if (!LocalStack::available()) {
        GTEST_SKIP() << "this build has no local stack program";
    }
    ClientRoad::SetUp();
}

void StackRoad::TearDown()
{
    ClientRoad::TearDown();
    stack.reset();
}
