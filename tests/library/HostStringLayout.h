/* The public header's helpers, called through a C translation unit. */
#ifndef QF_TESTS_HOST_STRING_LAYOUT_H
#define QF_TESTS_HOST_STRING_LAYOUT_H
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
char* LayoutFromC(void* block, const char* text, int32_t refs);
char* NewFromC(const char* text);
void FreeFromC(char* s);
#ifdef __cplusplus
}
#endif
#endif
