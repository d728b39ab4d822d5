/*
 * Connects two loopback sockets within one thread through a temporary listener. Each step runs
 * only if the earlier ones succeeded, and the caller owns both resulting descriptors.
 */
#include "support/tcp_pair.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hatchwork::testing {

bool TcpPair(int out[2]) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 makes the kernel pick a free one; getsockname stores it in a for connect.
  bool ok = bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  int client = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  ok = ok && client >= 0 && connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  // The backlog lets connect finish before accept4 is called.
  int server = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  close(listener);
  if (server < 0) {
    if (client >= 0) close(client);
    return false;
  }
  out[0] = server;
  out[1] = client;
  return true;
}

}  // namespace hatchwork::testing
