// Resource numbers of the status window, shared by quorinftp.rc and the window code.
#pragma once

#define QF_IDI_MAIN 1      // the window's 32 x 32, 16-colour icon
#define QF_IDB_BANNER 100  // Image1: the 304 x 113, 256-colour banner bitmap
