#include "xwindow.h"

void describe_window_to_desktop(const char *) {}
