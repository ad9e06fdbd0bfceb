#include "signals.h"

#include "quit_request.h"
#include "xdisplay.h"

#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <thread>

static void quit_on_signal(int)
{
    request_quit();
}

static std::atomic<bool> starting{true};
static pthread_t main_thread;
static std::atomic<bool> main_parked{false};

static sigset_t end_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal_number);
    return set;
}

// The main thread's last stop when the guard ends the process: once it runs
// here it makes no shared memory between the guard's release and the end.
static void park(int)
{
    main_parked = true;
    for (;;)
        pause();
}

// Ends the process from the guard's thread while the main thread is stuck
// in a step. Not exit(): the library's exit handlers wait for the lock its
// stuck step holds. The window goes with the X connection; only the shared
// frame would outlive the process, so the main thread is parked first (for
// a tenth of a second at most: it may be in a call that no signal cuts
// short) and its shared memory is released after.
static void end_start_up()
{
    using namespace std::chrono;
    struct sigaction action = {};
    action.sa_handler = park;
    sigfillset(&action.sa_mask);
    if (sigaction(SIGRTMIN, &action, nullptr) == 0 && pthread_kill(main_thread, SIGRTMIN) == 0)
        for (int i = 0; i < 100 && !main_parked.load(); i++)
            std::this_thread::sleep_for(milliseconds(1));
    free_shared_frame_with_last_user();
    _exit(255);
}

// Start-up acts on a request to end between its steps; a step the library
// does not return from for long is cut short here, as no step may hold the
// game back for more than a second. The guard also takes TERM, INT and HUP
// itself: while the main thread holds them over allegro_init, no other
// thread would, and a step stuck there would never hear of them.
static void guard_start_up()
{
    using namespace std::chrono;
    const sigset_t ends = end_signals();
    const timespec tick = {0, 10 * 1000 * 1000};
    while (starting.load() && !quit_requested.load())
        if (sigtimedwait(&ends, nullptr, &tick) > 0)
            request_quit();
    for (int i = 0; i < 25 && starting.load(); i++)
        std::this_thread::sleep_for(milliseconds(10));
    if (starting.load())
        end_start_up();
}

bool start_with_signals_blocked(const std::function<bool()> &start)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const bool started = start();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

bool start_thread_without_signals(std::function<void()> run)
{
    return start_with_signals_blocked([&run] {
        try {
            std::thread(std::move(run)).detach();
        } catch (const std::exception &) {
            return false;
        }
        return true;
    });
}

void end_on_signals()
{
    // The library's own TERM and INT handlers (set by allegro_init) give up
    // with an abort whenever its X lock is held, and HUP would skip the exit
    // handlers that remove the shared frame. The library's Ctrl+Alt+End
    // sends TERM too.
    struct sigaction action = {};
    action.sa_handler = quit_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    static bool guarded = false;
    if (!guarded) {
        guarded = true;
        main_thread = pthread_self();
        // Short of memory for a thread, start-up still ends between steps.
        start_thread_without_signals(guard_start_up);
    }
}

void hold_end_signals(bool hold)
{
    const sigset_t set = end_signals();
    pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void start_up_done()
{
    starting = false;
}

static volatile sig_atomic_t exit_status = 0;

static void end_stuck_exit(int)
{
    free_shared_frame_with_last_user();
    _exit(exit_status & 0xff);
}

void exit_promptly(int status)
{
    // Written now, not by exit() after the exit handlers, which may get
    // stuck: where no message box could be shown, the library printed the
    // failure's text on standard output.
    std::fflush(nullptr);
    exit_status = status;
    struct sigaction action = {};
    action.sa_handler = end_stuck_exit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(3);
    std::exit(status);
}
