/*
 * Holds the dump root in one function-local string, so a reference from utilDumpRoot shows later
 * changes.
 */
#include "platform/util_misc.h"

namespace {

std::string& dump_root()
{
    static std::string r = "/data/vendor/camera_dump";
    return r;
}

}  // namespace

int utilDrvb() { return 0; }

const std::string& utilDumpRoot() { return dump_root(); }

void utilSetDumpRoot(const std::string& root) { dump_root() = root; }
