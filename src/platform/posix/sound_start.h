// The sound drivers' start, kept quiet on POSIX: drivers that find no device
// print their own errors on standard error, which goes to /dev/null while
// they start. On Windows nothing is probed or quieted.
#pragma once

// Whether the address space has the room the sound drivers take as they start.
bool room_for_sound_start();

// Sends standard error to /dev/null; restore_stderr, given what this
// returned, puts it back.
int quiet_stderr();
void restore_stderr(int saved);
