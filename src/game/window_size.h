// The window's size in pixels, apart from Allegro so that programs that only
// look at the window from outside can use it too.
#pragma once

constexpr int WINDOW_W = 640;
constexpr int WINDOW_H = 480;
