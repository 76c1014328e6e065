#pragma once
// The machine's interface addresses (getifaddrs).
#include <QList>
#include <QString>
#include <optional>

namespace vigil {

struct InterfaceAddress {
    QString name;
    int family = 0;        // AF_INET, AF_INET6, ...; 0 when the entry has no address
    QString numericHost;   // numeric text (empty when conversion failed or no address)
    bool up = false;
    bool loopback = false;
};

// Every entry of the interface list in the system's order; nothing when the
// list cannot be had.
std::optional<QList<InterfaceAddress>> interfaceAddresses();

}  // namespace vigil
