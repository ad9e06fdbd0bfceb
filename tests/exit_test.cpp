// Ending after a start-up failure when the library's exit handlers hang.
#include "signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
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

// Where no message box can be shown, the library prints the failure's text
// on standard output, which is buffered when it is a file; the stuck-exit
// path must not drop it.
TEST(ExitPromptly, KeepsWhatWasPrintedWhenAnExitHandlerHangs)
{
    char path[] = "/tmp/silo-exit-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            std::freopen(path, "w", stdout);
            std::fputs("Could not start the timer!\n", stdout);
            std::atexit(hang_for_ever);
            exit_promptly(1);
        },
        ::testing::ExitedWithCode(1), "");
    std::ifstream f(path);
    std::stringstream text;
    text << f.rdbuf();
    std::remove(path);
    EXPECT_EQ("Could not start the timer!\n", text.str());
}
