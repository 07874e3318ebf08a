/*
 * Collects log lines in memory while a LogCapture exists: the constructor registers the hook with
 * the object as its user pointer, the hook appends to that object, and the searches compare whole
 * texts or parts.
 */
#include "support/log_capture.h"

#include "platform/util_log.h"

LogCapture::LogCapture() { utilLogSetHook(&LogCapture::hook, this); }

// Sets the hook to null; one installed earlier is not put back.
LogCapture::~LogCapture() { utilLogSetHook(nullptr, nullptr); }

bool LogCapture::has(const std::string& text) const
{
    for (const auto& l : lines_)
        if (l.text == text) return true;
    return false;
}

bool LogCapture::contains(const std::string& part) const
{
    for (const auto& l : lines_)
        if (l.text.find(part) != std::string::npos) return true;
    return false;
}

void LogCapture::hook(int level, unsigned int module, const char* tag, const char* text, void* user)
{
    static_cast<LogCapture*>(user)->lines_.push_back({level, module, tag, text});
}
