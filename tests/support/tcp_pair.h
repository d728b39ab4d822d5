// A connected pair of loopback TCP sockets, as a board's telnet server and
// its caller would have.
#pragma once

namespace hatchwork::testing {

// out[0] the server end, out[1] the client end; both close on exec. False
// (nothing left open) when the machine has no loopback TCP.
bool TcpPair(int out[2]);

}  // namespace hatchwork::testing
