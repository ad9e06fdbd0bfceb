// TERM, INT and HUP during start-up: which threads may take them.
#include "signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <pthread.h>
#include <unistd.h>

namespace {

const int END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// Stands in for the library's TERM, INT and HUP handlers during allegro_init,
// which give up with an abort when its X lock is held.
void give_up(int)
{
    std::abort();
}

}  // namespace

// A thread that took a signal would run whatever handler is in at that
// moment; the game's own threads must take none, and leave the caller's
// mask as it was.
TEST(StartThreadWithoutSignals, TheThreadHoldsEverySignal)
{
    sigset_t before, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    std::promise<sigset_t> held;
    ASSERT_TRUE(start_thread_without_signals([&held] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        held.set_value(mask);
    }));
    const sigset_t mask = held.get_future().get();
    for (int signal_number : END_SIGNALS)
        EXPECT_TRUE(sigismember(&mask, signal_number)) << signal_number;
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    for (int signal_number : END_SIGNALS)
        EXPECT_EQ(sigismember(&before, signal_number), sigismember(&after, signal_number)) << signal_number;
}

// While the main thread holds the signals over allegro_init, one sent to the
// process is taken by the start-up guard as a request to end, never by the
// library's handler in some other thread; a step that never returns is then
// cut short with status 255.
TEST(HoldEndSignals, ASignalSentWhileHeldEndsTheStartUpWith255)
{
    // A fresh process: the guard starts once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal_number : END_SIGNALS) {
        SCOPED_TRACE(signal_number);
        EXPECT_EXIT(
            {
                end_on_signals();
                hold_end_signals(true);
                for (int held : END_SIGNALS)
                    std::signal(held, give_up);
                kill(getpid(), signal_number);
                for (;;)
                    pause();
            },
            ::testing::ExitedWithCode(255), "");
    }
}
