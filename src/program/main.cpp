// Silo Buster: start-up, then the main loop until the player chooses exit.
#include "loop.h"
#include "startup.h"

int main(int argc, char *argv[])
{
    (void)argc;  // the game takes no arguments
    (void)argv;

    GameState g;
    int status = start_up(g);
    if (status != 0)
        return status;
    return run_main_loop(g);
}
END_OF_MAIN()
