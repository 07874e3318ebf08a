/*
 * Each printf-style entry point, stamped out by one macro with a fixed level, passes its arguments
 * to emit, which formats them and hands the text to a single sink. That sink is the hook stored by
 * utilLogSetHook with its user pointer, or standard error while no hook is set.
 */
#include "platform/util_log.h"

#include <cstdio>
#include <vector>

namespace {

UtilLogHook g_hook = nullptr;
void* g_hook_user = nullptr;

int emit(int level, unsigned int module, const char* tag, const char* fmt, va_list ap)
{
    char stack_buf[1024];
    va_list ap2;
    // The first vsnprintf uses up ap, so the second pass for long text needs its own copy.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(stack_buf, sizeof stack_buf, fmt, ap);
    const char* text = stack_buf;
    std::vector<char> big;
    // 1023 characters still fit; at 1024 the text was cut, so it is formatted again into 1025
    // bytes.
    if (n >= static_cast<int>(sizeof stack_buf)) {
        big.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        text = big.data();
    }
    va_end(ap2);
    if (n < 0) return n;
    if (g_hook) {
        // The text lives in emit's locals, so a hook must copy what it wants to keep. No newline
        // is added on this path.
        g_hook(level, module, tag ? tag : "", text, g_hook_user);
    } else {
        static const char kLevel[] = {'D', 'W', 'E'};
        std::fprintf(stderr, "%c/%s: %s", kLevel[level], tag ? tag : "", text);
        if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
    }
    return n;
}

}  // namespace

void utilLogSetHook(UtilLogHook hook, void* user)
{
    g_hook = hook;
    g_hook_user = user;
}

#define LSC_DEFINE_LOG(name, level)                                   \
    int name(unsigned int module, const char* tag, const char* fmt, ...) \
    {                                                                 \
        va_list ap;                                                   \
        va_start(ap, fmt);                                            \
        const int r = emit(level, module, tag, fmt, ap);              \
        va_end(ap);                                                   \
        return r;                                                     \
    }

LSC_DEFINE_LOG(utilLOGD, UTIL_LOG_DEBUG)
LSC_DEFINE_LOG(utilLOGW, UTIL_LOG_WARN)
LSC_DEFINE_LOG(utilLOGE, UTIL_LOG_ERROR)
