/* Reads the version resource of Windows modules the way Windows itself does
 * (GetFileVersionInfo), and checks that it carries the project's version:
 *   version_resource_check <major.minor.patch> <module>...
 * Exit 0 when every module's fixed file and product versions are
 * major.minor.patch.0 and its FileVersion and ProductVersion texts are the
 * version itself. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Compares one text of the version resource with the wanted version and returns the number of
   failures, 0 or 1, for main to add up. VerQueryValueA points text into the info block, so the
   caller must not free info before this returns. */
static int check_text(const char* module, void* info, const char* name, const char* want) {
  char query[128];
  char* text = NULL;
  UINT len = 0;
  /* Only the 041004E4 string block is searched; a text stored under another language and code page
     key counts as missing. */
  snprintf(query, sizeof query, "\\StringFileInfo\\041004E4\\%s", name);
  if (!VerQueryValueA(info, query, (void**)&text, &len) || !text) {
    printf("FAIL: %s has no %s\n", module, name);
    return 1;
  }
  printf("%s %s %s\n", module, name, text);
  if (strcmp(text, want) != 0) {
    printf("FAIL: %s %s is %s, not %s\n", module, name, text, want);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  unsigned major, minor, patch;
  int failures = 0;
  /* Wrong usage exits with 2, apart from the 1 of a failed check. */
  if (argc < 3 || sscanf(argv[1], "%u.%u.%u", &major, &minor, &patch) != 3) {
    printf("usage: version_resource_check <major.minor.patch> <module>...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const char* module = argv[i];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(module, &ignored);
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT len = 0;
    void* info;
    if (size == 0) {
      printf("FAIL: %s has no version resource (error %lu)\n", module, GetLastError());
      ++failures;
      /* A failed module is counted and skipped, so one run still reports on the modules after it. */
      continue;
    }
    info = malloc(size);
    /* The order matters: the block must be allocated and filled before it can be queried. The
       length check keeps the fields below from being read out of a record that is too short. */
    if (!info || !GetFileVersionInfoA(module, 0, size, info) ||
        !VerQueryValueA(info, "\\", (void**)&fixed, &len) || len < sizeof *fixed) {
      printf("FAIL: %s: version resource unreadable\n", module);
      ++failures;
      /* Also reached when malloc failed; free accepts a null pointer. */
      free(info);
      continue;
    }
    printf("%s fixed file %u.%u.%u.%u product %u.%u.%u.%u\n", module,
           HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
           HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
           HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    /* MAKELONG takes the low word first. Version 2.5.1 gives 0x00020005 for the upper half and
       0x00010000 for the lower, whose low word is the fixed fourth part 0. The product version is
       compared with the file version, so both must match. */
    if (fixed->dwFileVersionMS != (DWORD)MAKELONG(minor, major) ||
        fixed->dwFileVersionLS != (DWORD)MAKELONG(0, patch) ||
        fixed->dwProductVersionMS != fixed->dwFileVersionMS ||
        fixed->dwProductVersionLS != fixed->dwFileVersionLS) {
      printf("FAIL: %s: fixed version is not %u.%u.%u.0\n", module, major, minor, patch);
      ++failures;
    }
    /* The argument is compared as typed: "1.2.03" parses as 1.2.3 but does not equal the text
       "1.2.3". */
    failures += check_text(module, info, "FileVersion", argv[1]);
    failures += check_text(module, info, "ProductVersion", argv[1]);
    free(info);
  }
  return failures == 0 ? 0 : 1;
}
