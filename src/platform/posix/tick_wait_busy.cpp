#include "tick_wait.h"

// The desktop's wait is a busy one: the pace is the timer's alone.
void between_tick_looks() {}
