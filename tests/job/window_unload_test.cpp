// A host that unloads the library while the status window of a job without its
// configuration file is still on screen: the window (and, natively, the Ctrl-C
// handler of the terminal view) must not outlive the library's code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QuorinFTP.h"

#if defined(_WIN32)
#include <windows.h>

#include "support/win32_own_window.h"
#else
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#endif

namespace {

const char kCaption[] = "QuorinFTP Library v.3.60";

// The host's reference-counted string: count, length, characters, NUL.
class HostText {
 public:
  explicit HostText(const std::string& s) : block_(8 + s.size() + 1, '\0') {
    const std::int32_t count = -1, len = static_cast<std::int32_t>(s.size());
    std::memcpy(&block_[0], &count, 4);
    std::memcpy(&block_[4], &len, 4);
    std::memcpy(&block_[8], s.data(), s.size());
  }
  // A host with strings of its own sets `chars` to one.
  QuorinHostString get() { return QuorinHostString{&block_[8]}; }

 private:
  std::vector<char> block_;
};

#if defined(_WIN32)

HWND FindOurs(const char* caption) { return qftest::FindOwnWindow(caption); }

TEST(WindowUnload, WindowLeftByAMissingConfigurationGoesWithTheLibrary) {
  HMODULE lib = LoadLibraryA(QUORINFTP_LIBRARY_FILE);
  ASSERT_NE(lib, nullptr);
  auto run = reinterpret_cast<QuorinRunFTPProc>(reinterpret_cast<void*>(GetProcAddress(lib, QUORINFTP_ENTRY_NAME)));
  ASSERT_NE(run, nullptr);
  HostText missing("C:\\qf-window-unload-missing\\none.ini");
  EXPECT_EQ(run(missing.get()), 1);
  HWND w = FindOurs(kCaption);
  ASSERT_NE(w, nullptr) << "the window stays after a missing configuration";
  EXPECT_TRUE(IsWindowVisible(w));

  ASSERT_TRUE(FreeLibrary(lib));
  // The runtime may keep the library loaded (pending thread-exit destructors pin it);
  // then its window may stay too, since its code is still there.
  const bool unloaded = GetModuleHandleA(QUORINFTP_LIBRARY_FILE) == nullptr;
  if (unloaded) {
    EXPECT_FALSE(IsWindow(w)) << "a window whose code is unloaded";
  }
  // Messages keep flowing on this thread afterwards without reaching unloaded code.
  PostMessageA(w, WM_PAINT, 0, 0);
  const DWORD end = GetTickCount() + 300;
  MSG msg;
  while (GetTickCount() < end) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(10);
  }
  if (unloaded) {
    EXPECT_EQ(FindOurs(kCaption), nullptr);
  }
}

#else

std::string LibraryBesideThisProgram() {
  char buf[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  return p.substr(0, p.rfind('/') + 1) + QUORINFTP_LIBRARY_FILE;
}

TEST(WindowUnload, CtrlCHandlerOfALeftViewGoesWithTheLibrary) {
  const std::string path = LibraryBesideThisProgram();
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto run = reinterpret_cast<QuorinRunFTPProc>(dlsym(lib, QUORINFTP_ENTRY_NAME));
  ASSERT_NE(run, nullptr);
  HostText missing("/nonexistent-qf-window-unload/none.ini");
  EXPECT_EQ(run(missing.get()), 1);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL) << "the view left on screen takes Ctrl-C";

  dlclose(lib);
  void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  sigaction(SIGINT, nullptr, &now);
  if (still) {
    dlclose(still);  // not unloaded: its handler still has its code
  } else {
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "a handler into unloaded code";
  }
}

#endif

}  // namespace
