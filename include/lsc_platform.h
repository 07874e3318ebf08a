// Host-facing calls of the platform layer: the property store the engine
// reads its switches from, the log hook, and the dump-file root.
#pragma once

#include <string>

// System properties: an in-process store the host fills before TsfInit.
void utilPropertySet(const char* key, const char* value);
void utilPropertyClear(const char* key);
void utilPropertyClearAll();

// Log lines go to standard error, "<level>/<tag>: <text>", one per call;
// while a hook is installed it receives every line instead. A null hook
// restores standard error.
enum UtilLogLevel { UTIL_LOG_DEBUG = 0, UTIL_LOG_WARN = 1, UTIL_LOG_ERROR = 2 };
using UtilLogHook = void (*)(int level, unsigned int module, const char* tag, const char* text, void* user);
void utilLogSetHook(UtilLogHook hook, void* user);

// Directory under which the library writes its one dump file. Defaults to
// the device's camera dump directory.
const std::string& utilDumpRoot();
void utilSetDumpRoot(const std::string& root);
