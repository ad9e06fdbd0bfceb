/*
 * Starts no thread and makes no request about the window.
 */
#include "map_watch.h"

void watch_window_map() {}
