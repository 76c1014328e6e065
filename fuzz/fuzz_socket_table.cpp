// The kernel's TCP tables (net/tcp, net/tcp6) and one process's socket
// holder, written from the input, read as the connection and port lists.
#include "fuzz_support.h"
#include "platform/socket_table.h"

#include <unistd.h>

VIGIL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString root = vigil::fuzz::scratch() + QStringLiteral("/proc-net");
    static bool prepared = false;
    if (!prepared) {
        // Process 4242 holds socket 555 as descriptor 3.
        QDir().mkpath(root + QStringLiteral("/4242/fd"));
        vigil::fuzz::place(root, QStringLiteral("4242/comm"), "node\n");
        ::symlink("socket:[555]", QFile::encodeName(root + QStringLiteral("/4242/fd/3")).constData());
        prepared = true;
    }
    const auto parts = vigil::fuzz::pieces(data, size, 3);
    vigil::fuzz::place(root, QStringLiteral("net/tcp"), parts[0]);
    vigil::fuzz::place(root, QStringLiteral("net/tcp6"), parts[1]);
    vigil::fuzz::place(root, QStringLiteral("4242/comm"), parts[2]);
    vigil::TcpSocketTable table(root);
    table.readAsToolTable(vigil::TcpState::Listen);
    table.readAsToolTable(vigil::TcpState::Established);
    table.read(vigil::TcpState::Listen);
    return 0;
}
