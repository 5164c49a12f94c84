#pragma once

#include <cstddef>
#include <string>

namespace encoding {

// Two lower-case hexadecimal digits per byte, in order: the form every digest
// of the program is written and compared in.
std::string lowerHex(const unsigned char* bytes, size_t length);

} // namespace encoding
