/* A caller's mistake that must not compile: a plain C string has no host string
 * header in front of it, and the library would read a length from before it.
 * tests/library/HeaderRejectsCharPointer.cmake expects the compiler to refuse this
 * file and to name the helper that makes a host string. */
#include "QuorinFTP.h"

int main(int argc, char** argv) {
  (void)argc;
  return RunFTP(argv[1]);
}
