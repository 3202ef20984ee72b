/* Built as C: the public header must serve C hosts as well as C++ ones. */
#include "QuorinFTP.h"

#include "HostStringLayout.h"

char* LayoutFromC(void* block, const char* text, int32_t refs) {
  return QuorinHostStringLayout(block, text, strlen(text), refs);
}

char* NewFromC(const char* text) { return QuorinHostStringNew(text); }

void FreeFromC(char* s) { QuorinHostStringFree(s); }
