// Stand-in for the platform logger. One line per call on standard error
// ("<level>/<tag>: <text>"); a hook lets tests capture the formatted lines.
#pragma once

#include <cstdarg>

#include "lsc_platform.h"  // UtilLogLevel, the log hook

int utilLOGD(unsigned int module, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int utilLOGW(unsigned int module, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int utilLOGE(unsigned int module, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
