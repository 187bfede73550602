// Interim log service: prints each line plainly on standard output.
#include "s_debug.h"

#include <cstdarg>
#include <cstdio>

void s_dbg_print(const char *, const char *, int, int, int module, int level, const char *fmt, ...)
{
    char text[300];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    printf("[%02d:%d] %s\n", module, level, text);
}
