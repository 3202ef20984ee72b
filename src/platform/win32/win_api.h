// The Windows API for the Win32 backend files, without the A/W name macros that
// would rename the platform layer's own functions (PostMessage, LoadLibrary, ...).
// Backend files include this instead of <windows.h>, after the platform headers
// (which declare the WM_* numbers that <windows.h> makes macros), and call the "A"
// functions.
#pragma once
#include <windows.h>

#undef PostMessage
#undef SendMessage
#undef DefWindowProc
#undef RegisterWindowMessage
#undef LoadLibrary
#undef LoadString
#undef DeleteFile
#undef CopyFile
#undef MessageBox
#undef FindWindow
#undef GetCurrentDirectory
#undef SetCurrentDirectory
