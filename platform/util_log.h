// Stand-in for the platform logger. One line per call on standard error
// ("<level>/<tag>: <text>"); a hook lets tests capture the formatted lines.
#pragma once

#include <cstdarg>

enum UtilLogLevel { UTIL_LOG_DEBUG = 0, UTIL_LOG_WARN = 1, UTIL_LOG_ERROR = 2 };

int utilLOGD(unsigned int module, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int utilLOGW(unsigned int module, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int utilLOGE(unsigned int module, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Receives every line instead of standard error while installed.
using UtilLogHook = void (*)(int level, unsigned int module, const char* tag, const char* text, void* user);
void utilLogSetHook(UtilLogHook hook, void* user);
