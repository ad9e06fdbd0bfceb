/*
 * Does nothing, so callers need no platform check of their own.
 */
#include "xdisplay.h"

void share_frames_only_where_possible() {}
void free_shared_frame_with_last_user() {}
void exit_when_display_lost() {}
