/*
 * QuorinFTP: runs one unattended FTP job described by an INI file.
 *
 * The library has a single export, RunFTP. Its one argument is the host's
 * reference-counted 8-bit string naming the configuration file:
 *
 *     offset -8   int32  reference count (-1: a constant, never counted)
 *     offset -4   int32  number of characters
 *     offset  0   char   the characters            <- the pointer passed
 *     offset  n   char   NUL
 *
 * The pointer travels in a QuorinHostString, so that a plain C string (which has
 * no such header) cannot be passed by mistake: RunFTP(argv[1]) does not compile.
 * Make one with QuorinHostStringNew (a copy of a C string) or QuorinHostStringLayout
 * (in a block of the caller's); a host that has its own counted strings sets
 * `chars` to one. A QuorinHostString is passed exactly as the pointer it holds
 * (one pointer-sized argument), so the export's ABI is that of a char*.
 *
 * A null pointer stands for the empty string. The library only reads the
 * characters and the length; it may add 1 to a non-negative reference count for
 * the duration of the call and takes it off again before it returns, so the
 * header is exactly as it was. It never frees the block.
 *
 * RunFTP blocks the calling thread until the job has ended and returns a result
 * code from 0 to 6 (see README.md). On 32-bit Windows it uses the stdcall
 * convention and is exported undecorated, by name, as ordinal 1.
 */
#ifndef QUORINFTP_H
#define QUORINFTP_H

/* The version of the library this header comes with (the build checks it against
 * the project's version). The library itself exports nothing but RunFTP, so this
 * is the version a host was built against. */
#define QUORINFTP_VERSION_MAJOR 3
#define QUORINFTP_VERSION_MINOR 60
#define QUORINFTP_VERSION_PATCH 0
#define QUORINFTP_VERSION "3.60.0"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define QUORINFTP_CALL __stdcall
#else
#define QUORINFTP_CALL
#endif

/* The library itself marks the export visible; everything else it hides. On
 * Windows the module definition file alone decides the export table. */
#if defined(QUORINFTP_BUILDING_LIBRARY) && !defined(_WIN32) && defined(__GNUC__)
#define QUORINFTP_API __attribute__((visibility("default")))
#else
#define QUORINFTP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A host string: `chars` points at its first character, with the header before it
 * (see above). The tag names the helper that makes one from a C string, so that a
 * compiler refusing a char* for it says what to call. */
typedef struct QuorinHostString_make_with_QuorinHostStringNew {
  char* chars;
} QuorinHostString;

/* Runs one job; `config.chars` is a host string as described above (or NULL). */
QUORINFTP_API int QUORINFTP_CALL RunFTP(QuorinHostString config);

/* The type of RunFTP, for hosts that look it up by name at run time. */
typedef int(QUORINFTP_CALL* QuorinRunFTPProc)(QuorinHostString config);

/* Name of the library file that hosts load, and of the export. An installed
 * Linux library is also found under its SONAME, QUORINFTP_LIBRARY_SONAME. */
#if defined(_WIN32)
#define QUORINFTP_LIBRARY_FILE "QuorinFTP.dll"
#else
#define QUORINFTP_LIBRARY_FILE "libQuorinFTP.so"
#define QUORINFTP_LIBRARY_SONAME "libQuorinFTP.so.3"
#endif
#define QUORINFTP_ENTRY_NAME "RunFTP"

/* Reference count of a constant host string. */
#define QUORIN_HOST_STRING_CONSTANT (-1)

/* Bytes a host string of `length` characters occupies (header, chars, NUL). */
#define QUORIN_HOST_STRING_SIZE(length) ((size_t)8 + (size_t)(length) + (size_t)1)

/*
 * Lays a host string out in `block`, which must hold at least
 * QUORIN_HOST_STRING_SIZE(length) bytes and be 4-byte aligned: the reference
 * count `refs`, the length, `length` bytes of `text` and a NUL. Returns the
 * host string to pass (`chars` at the first character); `chars` is NULL when
 * `length` does not fit the 32-bit length field.
 */
static inline QuorinHostString QuorinHostStringLayout(void* block, const char* text, size_t length,
                                                      int32_t refs) {
  unsigned char* bytes = (unsigned char*)block;
  int32_t count;
  QuorinHostString s;
  s.chars = NULL;
  if (length > (size_t)INT32_MAX - 9) return s;
  count = (int32_t)length;
  memcpy(bytes, &refs, 4);
  memcpy(bytes + 4, &count, 4);
  if (length > 0) memcpy(bytes + 8, text, length);
  bytes[8 + length] = 0;
  s.chars = (char*)(bytes + 8);
  return s;
}

/*
 * A new counted host string (reference count 1) holding a copy of the C string
 * `text` (NULL is taken as ""): what RunFTP takes for a file name held in a C
 * string. `chars` is NULL when memory runs out. Free it with QuorinHostStringFree
 * once RunFTP has returned.
 */
static inline QuorinHostString QuorinHostStringNew(const char* text) {
  size_t length = text ? strlen(text) : 0;
  void* block;
  QuorinHostString s;
  s.chars = NULL;
  if (length > (size_t)INT32_MAX - 9) return s;
  block = malloc(QUORIN_HOST_STRING_SIZE(length));
  if (!block) return s;
  s = QuorinHostStringLayout(block, text ? text : "", length, 1);
  if (!s.chars) free(block);
  return s;
}

/* Frees a string made by QuorinHostStringNew; one whose `chars` is NULL is ignored. */
static inline void QuorinHostStringFree(QuorinHostString s) {
  if (s.chars) free(s.chars - 8);
}

#ifdef __cplusplus
}
#endif

#endif /* QUORINFTP_H */
