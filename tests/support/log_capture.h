// Captures the platform logger's lines for the lifetime of the object.
#pragma once

#include <string>
#include <vector>

struct CapturedLog {
    int level;
    unsigned int module;
    std::string tag;
    std::string text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<CapturedLog>& lines() const { return lines_; }
    // True when some captured line's text equals `text` exactly.
    bool has(const std::string& text) const;
    // True when some captured line's text contains `part`.
    bool contains(const std::string& part) const;
    void clear() { lines_.clear(); }

private:
    static void hook(int level, unsigned int module, const char* tag, const char* text, void* user);
    std::vector<CapturedLog> lines_;
};
