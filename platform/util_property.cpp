/*
 * Keeps string properties in one process-wide map, built on first use, which the setters fill and
 * utilPropertyGet copies out of. The integer reader goes through that getter, so it parses the cut
 * text and shares its -1 for an absent key. A null key is ignored by the setters and counts as
 * absent for the readers.
 */
#include "platform/util_property.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

std::map<std::string, std::string>& store()
{
    static std::map<std::string, std::string> s;
    return s;
}

}  // namespace

int utilPropertyGet(const char* key, char* value, size_t value_size)
{
    if (value && value_size > 0) value[0] = '\0';
    if (!key) return -1;
    const auto it = store().find(key);
    if (it == store().end()) return -1;
    // A key that exists but has no buffer to go to answers 0, not -1.
    if (!value || value_size == 0) return 0;
    const size_t n = std::min(it->second.size(), value_size - 1);
    std::memcpy(value, it->second.data(), n);
    value[n] = '\0';
    return static_cast<int>(n);
}

void utilPropertySet(const char* key, const char* value)
{
    if (!key) return;
    store()[key] = value ? value : "";
}

void utilPropertyClear(const char* key)
{
    if (key) store().erase(key);
}

void utilPropertyClearAll() { store().clear(); }

int utilPropertyGetInt(const char* key, int absent, int* found_result)
{
    char buf[UTIL_PROPERTY_VALUE_MAX];
    const int r = utilPropertyGet(key, buf, sizeof buf);
    if (found_result) *found_result = r;
    if (r < 0) return absent;
    // Decimal, saturating at the int range like atoi would not guarantee.
    const long long v = std::strtoll(buf, nullptr, 10);
    // 3000000000 becomes 2147483647. Text without digits parses as 0 and does not count as absent.
    if (v > 2147483647LL) return 2147483647;
    if (v < -2147483647LL - 1) return -2147483647 - 1;
    return static_cast<int>(v);
}
