// The built library, loaded by name the way hosts load it: RunFTP is found by its
// plain name, nothing of the library's insides is, and loading and unloading run
// nothing of a job (no log or error file appears beside the host).
#include <gtest/gtest.h>

#include <string>

#include "QuorinFTP.h"
#include "platform/files.h"
#include "platform/modules.h"

namespace {

std::string LibraryPath() {
  return plat::ExtractFilePath(plat::HostExePath()) + QUORINFTP_LIBRARY_FILE;
}

TEST(LibraryLoad, OnlyRunFTPByItsPlainName) {
  plat::ModuleHandle module = plat::LoadLibrary(LibraryPath());
  ASSERT_NE(module, 0u) << LibraryPath();
  EXPECT_NE(plat::GetProcAddress(module, "RunFTP"), nullptr);
  for (const char* hidden : {"RunFTP@4", "_RunFTP@4", "_RunFTP", "runftp",
                             // qf::LibraryStart() and qf::HostStringHold::Text() const
                             "_ZN2qf12LibraryStartEv", "_ZNK2qf14HostStringHold4TextB5cxx11Ev",
                             "_ZNK2qf14HostStringHold4TextEv"}) {
    EXPECT_EQ(plat::GetProcAddress(module, hidden), nullptr) << hidden;
  }
  plat::FreeLibrary(module);
}

TEST(LibraryLoad, LoadAndUnloadRunNoJob) {
  const std::string logFile = plat::ChangeFileExt(plat::HostExePath(), ".LOG");
  const std::string errFile = plat::ChangeFileExt(plat::HostExePath(), ".ERR");
  plat::DeleteFile(logFile);
  plat::DeleteFile(errFile);
  const std::string dir = plat::GetCurrentDir();

  for (int round = 0; round < 2; ++round) {
    plat::ModuleHandle module = plat::LoadLibrary(LibraryPath());
    ASSERT_NE(module, 0u);
    plat::FreeLibrary(module);
  }
  EXPECT_FALSE(plat::FileExists(logFile));
  EXPECT_FALSE(plat::FileExists(errFile));
  EXPECT_EQ(plat::GetCurrentDir(), dir);
}

}  // namespace
