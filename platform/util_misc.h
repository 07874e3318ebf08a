// Remaining platform stand-ins: the driver hook and the dump-file root.
#pragma once

#include <string>

// Called when engines and utility objects are created; the result is unused.
int utilDrvb();

// Directory under which the library writes its one dump file. Defaults to
// the device's camera dump directory; hosts and tests may move it.
const std::string& utilDumpRoot();
void utilSetDumpRoot(const std::string& root);
