#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One network interface as the device identity sees it.
struct NetworkAdapter
{
    enum class Kind { Ethernet, Wireless, Other };

    std::string name;
    Kind kind = Kind::Other;
    bool up = false;
    std::vector<uint8_t> hardwareAddress;
};

// The machine's interfaces in the order the system lists them
// (getifaddrs, AF_PACKET entries). Empty on failure.
std::vector<NetworkAdapter> listNetworkAdapters();

// "%02X-%02X-%02X-%02X-%02X-%02X" of a 6-byte address; "" for other lengths.
std::string formatHardwareAddress(const std::vector<uint8_t>& address);

// The identity string: the first adapter that is up, Ethernet or wireless,
// with a 6-byte address, formatted "%02X-%02X-%02X-%02X-%02X-%02X".
// "" when none qualifies.
std::string identityAddress(const std::vector<NetworkAdapter>& adapters);

} // namespace platform
