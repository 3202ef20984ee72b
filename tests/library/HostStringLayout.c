/* Built as C: the public header must serve C hosts as well as C++ ones. */
#include "QuorinFTP.h"

#include "HostStringLayout.h"

char* LayoutFromC(void* block, const char* text, int32_t refs) {
  return QuorinHostStringLayout(block, text, strlen(text), refs).chars;
}

char* NewFromC(const char* text) { return QuorinHostStringNew(text).chars; }

void FreeFromC(char* s) {
  QuorinHostString h;
  h.chars = s;
  QuorinHostStringFree(h);
}
