#pragma once

#include <string>

namespace halvora::base {

// A random version 4 UUID as 36 lower-case characters in the 8-4-4-4-12 grouping.
std::string new_uuid_v4();

// 256 random bits as 64 lower-case hexadecimal characters (per-launch secrets).
std::string random_hex_256();

}  // namespace halvora::base
