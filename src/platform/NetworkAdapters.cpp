/*
 * Turns the system's interface list into adapter records and picks one hardware address as an
 * identity string. listNetworkAdapters gathers the link-layer entries whatever their state;
 * identityAddress does the filtering, so its result depends on the order of the list it is given.
 */
#include "platform/NetworkAdapters.h"

#include <cstdio>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Linux reports Wi-Fi interfaces as Ethernet hardware; the wireless folder in
// sysfs tells them apart.
bool isWireless(const std::string& name)
{
    struct stat st;
    std::string path = "/sys/class/net/" + name + "/wireless";
    return stat(path.c_str(), &st) == 0;
}

} // namespace

std::vector<NetworkAdapter> listNetworkAdapters()
{
    std::vector<NetworkAdapter> adapters;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return adapters;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // An interface can be listed several times, once per address; the AF_PACKET entry carries
        // the hardware address, and an entry may have no address at all.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        NetworkAdapter adapter;
        adapter.name = it->ifa_name ? it->ifa_name : "";
        // Other hardware types, such as loopback, keep Kind::Other and are passed over by
        // identityAddress.
        if (link->sll_hatype == ARPHRD_ETHER)
            adapter.kind = isWireless(adapter.name) ? NetworkAdapter::Kind::Wireless : NetworkAdapter::Kind::Ethernet;
        adapter.up = (it->ifa_flags & IFF_UP) && (it->ifa_flags & IFF_RUNNING);
        // The length can exceed the 8 bytes sll_addr holds, so it is cut to stay inside the array.
        size_t length = link->sll_halen;
        if (length > sizeof(link->sll_addr))
            length = sizeof(link->sll_addr);
        adapter.hardwareAddress.assign(link->sll_addr, link->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return adapters;
}

std::string formatHardwareAddress(const std::vector<uint8_t>& m)
{
    if (m.size() != 6)
        return "";
    // Six pairs of digits, five dashes and the NUL make 18.
    char text[18];
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

std::string identityAddress(const std::vector<NetworkAdapter>& adapters)
{
    for (const NetworkAdapter& a : adapters) {
        if (!a.up || a.hardwareAddress.size() != 6 || a.kind == NetworkAdapter::Kind::Other)
            continue;
        return formatHardwareAddress(a.hardwareAddress);
    }
    return "";
}

} // namespace platform
