// Prints the name of every key of the key table, one a line, in the table's order:
// the list that --help, the manual page and the README are checked against
// (KeyListsCheck.cmake).
#include <cstdio>

#include "job/ZELTKeys.h"

int main() {
  for (const TZELTKey& k : ZELTKeys()) std::printf("%s\n", k.Name);
  return 0;
}
