#pragma once

#include <string>

namespace encoding {

// `path` as it may stand in a URL's path (RFC 3986): the bytes a path segment
// holds as they are (letters, digits, "-._~", "!$&'()*+,;=", ":", "@") and
// "/" between segments; every other byte (space, "%", "?", "#", controls,
// bytes of UTF-8 beyond ASCII ...) as "%" and two upper-case hex digits.
// A path that needs nothing comes back byte for byte.
std::string percentEncodedPath(const std::string& path);

} // namespace encoding
