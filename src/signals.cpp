#include "signals.h"

#include "quit_request.h"
#include "xdisplay.h"

#include <allegro.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef ALLEGRO_UNIX
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <initializer_list>
#include <thread>
#endif

static void quit_on_signal(int)
{
    request_quit();
}

#ifdef ALLEGRO_UNIX

static std::atomic<bool> starting{true};

// Start-up acts on a request to end between its steps; a step the library
// does not return from for long is cut short here, as no step may hold the
// game back for more than a second.
static void guard_start_up()
{
    using namespace std::chrono;
    while (starting.load() && !quit_requested.load())
        std::this_thread::sleep_for(milliseconds(10));
    for (int i = 0; i < 25 && starting.load(); i++)
        std::this_thread::sleep_for(milliseconds(10));
    if (!starting.load())
        return;
    // Not exit(): the library's exit handlers wait for the lock its stuck
    // step holds. The window goes with the X connection; only the shared
    // frame would outlive the process.
    free_shared_frame_with_last_user();
    _exit(255);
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
        // Short of memory for a thread, start-up still ends between steps.
        try {
            std::thread(guard_start_up).detach();
        } catch (const std::exception &) {
        }
    }
}

void hold_end_signals(bool hold)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, signal_number);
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

#else

void end_on_signals()
{
    std::signal(SIGTERM, quit_on_signal);
    std::signal(SIGINT, quit_on_signal);
}

void hold_end_signals(bool) {}
void start_up_done() {}

void exit_promptly(int status)
{
    std::exit(status);
}

#endif
