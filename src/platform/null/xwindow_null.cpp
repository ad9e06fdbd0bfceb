/*
 * Both calls ignore their text and leave the window as it is.
 */
#include "xwindow.h"

void describe_window_to_desktop(const char *) {}
void name_window_class(const char *) {}
