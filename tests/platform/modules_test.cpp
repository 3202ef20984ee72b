// Loading modules by name: registered modules of the project's own, missing names
// and functions, string resources, and the system loader.
#include <gtest/gtest.h>

#include "platform/modules.h"

namespace {

// The tests register tables of functions and strings under a library name, turn names into handles
// with LoadLibrary, and look entries up through those handles. A registration stays until it is
// replaced or withdrawn, so each test that registers a module ends by registering nullptr under
// that name; one left behind would change what later tests load. Answer and Other return different
// numbers and have different addresses, which shows whose table a lookup reached.
int QF_STDCALL Answer() { return 42; }
int QF_STDCALL Other() { return 7; }

TEST(Modules, RegisteredModuleIsFoundWithoutRegardToCase) {
  plat::ModuleExports exports;
  exports.functions["answer"] = reinterpret_cast<void*>(&Answer);
  exports.strings[10] = "ten";
  plat::RegisterModule("QfScripted.dll", &exports);
  // Both the name and the extension differ in case from the registered spelling, so the match must
  // ignore case in each part.
  const plat::ModuleHandle h = plat::LoadLibrary("qfscripted.DLL");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(plat::LoadLibrary("QFSCRIPTED"), h);  // ".dll" is implied, as Windows does
  auto fn = reinterpret_cast<int(QF_STDCALL*)()>(plat::GetProcAddress(h, "answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(plat::GetProcAddress(h, "Answer"), nullptr);  // function names keep their case
  EXPECT_EQ(plat::GetProcAddress(h, "missing"), nullptr);
  EXPECT_EQ(plat::LoadString(h, 10), "ten");
  // An id absent from the table gives empty text, not an error.
  EXPECT_EQ(plat::LoadString(h, 11), "");
  plat::FreeLibrary(h);
  EXPECT_NE(plat::GetProcAddress(h, "answer"), nullptr);  // registered modules stay
  plat::RegisterModule("QfScripted.dll", nullptr);
  EXPECT_EQ(plat::LoadLibrary("QfScripted.dll"), 0u);
  EXPECT_EQ(plat::GetProcAddress(h, "answer"), nullptr);  // an old handle finds nothing now
  plat::FreeLibrary(h);                                    // and is harmless
}

TEST(Modules, RegisteredNameTakesPrecedenceAndCanBeReplaced) {
  plat::ModuleExports first, second;
  first.functions["f"] = reinterpret_cast<void*>(&Answer);
  second.functions["f"] = reinterpret_cast<void*>(&Other);
  plat::RegisterModule("kernel32.dll", &first);  // in place of a system library
  const plat::ModuleHandle h = plat::LoadLibrary("kernel32.dll");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(plat::GetProcAddress(h, "f"), reinterpret_cast<void*>(&Answer));
  // The real kernel32 exports GetTickCount, so nullptr here shows that a registered module hides
  // the system library completely instead of adding to it.
  EXPECT_EQ(plat::GetProcAddress(h, "GetTickCount"), nullptr);
  // The upper-case spelling names the same entry, so this replaces the first table. The next line
  // loads the name afresh and does not rely on h.
  plat::RegisterModule("KERNEL32.DLL", &second);
  EXPECT_EQ(plat::GetProcAddress(plat::LoadLibrary("kernel32.dll"), "f"), reinterpret_cast<void*>(&Other));
  plat::RegisterModule("kernel32.dll", nullptr);
}

TEST(Modules, MissingLibraryGivesZeroWithoutABox) {
  EXPECT_EQ(plat::LoadLibrary("qf-no-such-library-4711.dll"), 0u);
  EXPECT_EQ(plat::LoadLibrary(""), 0u);
  // The 0 of a failed load may be passed on: the lookup finds nothing and the free below does
  // nothing.
  EXPECT_EQ(plat::GetProcAddress(0, "anything"), nullptr);
  plat::FreeLibrary(0);
}

TEST(Modules, OwnStringTable) {
  plat::RegisterOwnStrings({{64001, "own text"}});
  // For strings, handle 0 means the program's own table, whereas for functions it finds nothing.
  EXPECT_EQ(plat::LoadString(0, 64001), "own text");
  EXPECT_EQ(plat::LoadString(0, 64002), "");
}

#if defined(_WIN32)
TEST(Modules, SystemLibraryAndFunctionByName) {
  const plat::ModuleHandle h = plat::LoadLibrary("kernel32.dll");
  ASSERT_NE(h, 0u);
  EXPECT_NE(plat::GetProcAddress(h, "GetTickCount"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(h, "NoSuchFunction4711"), nullptr);
  plat::FreeLibrary(h);
}
#else
TEST(Modules, SharedObjectByPathAndFunctionByName) {
  const plat::ModuleHandle h = plat::LoadLibrary("libc.so.6");
  ASSERT_NE(h, 0u);
  EXPECT_NE(plat::GetProcAddress(h, "strlen"), nullptr);
  EXPECT_EQ(plat::GetProcAddress(h, "no_such_function_4711"), nullptr);
  // A shared object loaded from the system has no string table here, so ids give empty text.
  EXPECT_EQ(plat::LoadString(h, 1), "");
  plat::FreeLibrary(h);
  plat::FreeLibrary(h);  // a second free of a closed handle is ignored
  EXPECT_EQ(plat::GetProcAddress(h, "strlen"), nullptr);
}
#endif

}  // namespace
