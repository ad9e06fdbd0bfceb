// Ending after a start-up failure when the library's exit handlers hang.
#include "signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

// Stands in for the library's handler waiting on a lock that a thread stuck
// on the X server holds.
static void hang_for_ever()
{
    for (;;)
        pause();
}

// Without the bound this child never ends, and CTest's time limit fails the
// test; with it, the child ends by the stuck-exit path with the status asked.
TEST(ExitPromptly, EndsWithItsStatusWhenAnExitHandlerHangs)
{
    for (int status : {1, -1}) {
        SCOPED_TRACE(status);
        EXPECT_EXIT(
            {
                std::atexit(hang_for_ever);
                exit_promptly(status);
            },
            ::testing::ExitedWithCode(status & 0xff), "");
    }
}

TEST(ExitPromptly, RunsTheExitHandlersWhenTheyEnd)
{
    EXPECT_EXIT(
        {
            std::atexit([] { _exit(42); });
            exit_promptly(1);
        },
        ::testing::ExitedWithCode(42), "");
}
