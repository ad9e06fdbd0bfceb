// Where the game reads its datafiles.
#pragma once

#include <cstddef>

// Makes the folder that holds graphics.dat the working folder, where the
// loader reads both datafiles by their bare names, and writes its name (in
// UTF-8, the library's text encoding) into `folder` for the failure message.
// On Windows a game started from another folder (a shortcut without "Start
// in", the Run dialog, a launcher) reads them beside its program when the
// working folder has no graphics.dat. Elsewhere nothing changes and `folder`
// is left empty: the launcher has changed into the data folder already.
void enter_data_folder(char *folder, std::size_t size);
