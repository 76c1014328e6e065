/*
 * Copies every getifaddrs entry, including entries with no address, into an InterfaceAddress and
 * writes IPv4 and IPv6 addresses as numeric text.
 */
#include "platform/network_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vigil {

std::optional<QList<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    // A failing call gives nullopt, not an empty list.
    if (::getifaddrs(&list) != 0) return std::nullopt;
    QList<InterfaceAddress> out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        InterfaceAddress a;
        a.name = QString::fromLocal8Bit(it->ifa_name ? it->ifa_name : "");
        a.up = (it->ifa_flags & IFF_UP) != 0;
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        if (it->ifa_addr) {
            a.family = it->ifa_addr->sa_family;
            if (a.family == AF_INET || a.family == AF_INET6) {
                char host[1025] = {0};
                // The length matches the family so getnameinfo reads exactly the address structure
                // of that family.
                const socklen_t len = a.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                // On failure numericHost becomes empty; other families keep their family number
                // with empty text.
                if (::getnameinfo(it->ifa_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
                    host[0] = '\0';
                a.numericHost = QString::fromLatin1(host);
            }
        }
        out.append(a);
    }
    ::freeifaddrs(list);
    return out;
}

}  // namespace vigil
