// What the main loop does between its looks at the tick count while it
// waits for a tick. Each build picks its own: on the desktop nothing (the
// wait is a busy one), in a web page a sleep that hands the browser its turn.
#pragma once

void between_tick_looks();
