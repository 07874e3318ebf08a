// Stand-in for the system property store: an in-process map that the host
// or a test fills. Readers pass a value buffer and get the value cut to fit.
#pragma once

#include <cstddef>

#include "lsc_platform.h"  // the host's setters

// Size of the value buffers the library reads properties into.
constexpr size_t UTIL_PROPERTY_VALUE_MAX = 92;

// Copies the value of `key` into `value` (at most value_size - 1 characters
// and a terminating NUL). Returns the number of characters copied, or -1
// when the key is absent (value is then the empty string).
int utilPropertyGet(const char* key, char* value, size_t value_size = UTIL_PROPERTY_VALUE_MAX);

// Reads a property as a decimal integer; `absent` when the key is missing.
// Returns the result of utilPropertyGet through *found_result when given.
int utilPropertyGetInt(const char* key, int absent, int* found_result = nullptr);
