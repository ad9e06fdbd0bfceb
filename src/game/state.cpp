/*
 * Defines both shared counters; speed_counter's zero start makes run_main_loop wait for a tick.
 */
#include "state.h"

std::atomic<long> speed_counter{0};
int frame_counter = 0;
