#pragma once

#include <cerrno>

namespace files {

// Makes `call` (a system call returning -1, or a negative count, with errno
// on failure) again for as long as a signal cuts it short (EINTR): a cut
// call is no answer. Its last result, errno as it left it.
template <typename Call>
auto retryInterrupted(Call call) -> decltype(call())
{
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace files
