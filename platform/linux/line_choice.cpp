// Which line a call uses, and what it is: the setting, the drop file's own
// choice, the default device; a setting that cannot work is said plainly.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_units.h"

namespace hatchwork::platform::lnx {

namespace {

bool ParseInt(const std::string& s, int& out) {
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

int PortNumber(int port) {
  switch (port) {
    case 0x3F8: return 1;
    case 0x2F8: return 2;
    case 0x3E8: return 3;
    case 0x2E8: return 4;
    default: return port;
  }
}

std::optional<PortTarget> ParseTarget(std::string value) {
  PortTarget t;
  if (value.rfind("telnet:", 0) == 0) {
    t.telnet = true;
    value.erase(0, 7);
  }
  if (value.rfind("fd:", 0) == 0) {
    int fd = -1;
    if (!ParseInt(value.substr(3), fd)) return std::nullopt;
    t.inherited = true;
    t.fd = fd;
    return t;
  }
  if (value.empty()) return std::nullopt;
  t.path = value;
  return t;
}

LineKind Classify(const struct stat& st, std::string* problem) {
  auto refuse = [&](const char* why) {
    if (problem) *problem = why;
    return LineKind::kUnusable;
  };
  if (S_ISDIR(st.st_mode)) return refuse("is a directory, not a line");
  if (S_ISREG(st.st_mode)) return refuse("is a regular file, not a line");
  if (S_ISFIFO(st.st_mode)) return LineKind::kPipe;
  if (S_ISSOCK(st.st_mode)) return LineKind::kSocket;
  if (S_ISCHR(st.st_mode)) return LineKind::kDevice;
  return refuse("is not a device, a socket or a pipe");
}

// A pty's slave side (Unix 98 ptys have majors 136-143).
bool IsPtySlave(const struct stat& st) {
  const unsigned major = static_cast<unsigned>(st.st_rdev >> 8) & 0xfff;
  return major >= 136 && major <= 143;
}

}  // namespace

std::optional<PortTarget> ResolvePort(int port, const EnvLookup& env) {
  port = PortNumber(port);
  if (port < 1 || port > 4) return std::nullopt;
  std::string value = env ? env("HATCHWORK_COM" + std::to_string(port)) : std::string();
  if (value.empty()) {
    PortTarget t;
    t.path = "/dev/ttyS" + std::to_string(port - 1);
    return t;
  }
  return ParseTarget(value);
}

const char* LineKindName(LineKind kind) {
  switch (kind) {
    case LineKind::kDevice: return "device";
    case LineKind::kTerminal: return "terminal";
    case LineKind::kPty: return "pty";
    case LineKind::kTcpSocket: return "TCP socket";
    case LineKind::kSocket: return "socket";
    case LineKind::kPipe: return "pipe";
    case LineKind::kUnusable: break;
  }
  return "unusable";
}

LineKind InspectDescriptor(int fd, std::string* problem) {
  struct stat st {};
  if (fd < 0 || fcntl(fd, F_GETFD) == -1 || fstat(fd, &st) != 0) {
    if (problem) *problem = "descriptor " + std::to_string(fd) + " is not open";
    return LineKind::kUnusable;
  }
  LineKind kind = Classify(st, problem);
  if (kind == LineKind::kUnusable && problem) *problem = "descriptor " + std::to_string(fd) + " " + *problem;
  if (kind == LineKind::kDevice && isatty(fd)) kind = IsPtySlave(st) ? LineKind::kPty : LineKind::kTerminal;
  if (kind == LineKind::kSocket) {
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
    len = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    if ((domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM) kind = LineKind::kTcpSocket;
  }
  return kind;
}

std::string LineChoice::Describe() const {
  if (!problem.empty()) return setting + ": " + problem;
  std::string text = setting + ": " + LineKindName(kind);
  if (telnet) text += ", telnet";
  return text;
}

LineChoice ChooseLine(const LineSettings& settings, const EnvLookup& env) {
  LineChoice c;
  const int port = PortNumber(settings.port);
  const std::string name = "HATCHWORK_COM" + std::to_string(port);
  const std::string value = port >= 1 && port <= 4 && env ? env(name) : std::string();
  if (!value.empty()) {
    c.setting = name + "=" + value;
    std::optional<PortTarget> t = ParseTarget(value);
    if (!t) {
      c.problem = "not a device path, fd:N or telnet:fd:N";
      return c;
    }
    c.target = *t;
    c.telnet = t->telnet;
  } else if (settings.lineFromDropFile) {
    c.setting = "DOOR32.SYS handle " + std::to_string(settings.handle);
    c.target.inherited = true;
    c.target.fd = settings.handle >= 0 && fcntl(settings.handle, F_GETFD) != -1 ? settings.handle : 0;
    if (c.target.fd != settings.handle) c.setting += " (standard input and output)";
  } else if (port >= 1 && port <= 4) {
    c.target.path = "/dev/ttyS" + std::to_string(port - 1);
    c.setting = name + " not set, " + c.target.path;
  } else {
    c.setting = "COM" + std::to_string(settings.port);
    c.problem = "no such port (1 to 4)";
    return c;
  }

  if (c.target.inherited) {
    c.kind = InspectDescriptor(c.target.fd, &c.problem);
  } else {
    struct stat st {};
    if (stat(c.target.path.c_str(), &st) != 0) {
      c.problem = std::strerror(errno);
      return c;
    }
    c.kind = Classify(st, &c.problem);
    if (c.kind == LineKind::kUnusable) return c;
    if (c.kind == LineKind::kDevice && IsPtySlave(st)) c.kind = LineKind::kPty;
  }
  if (c.kind == LineKind::kUnusable) return c;
  if (!c.target.telnet && settings.lineFromDropFile && value.empty())
    c.telnet = settings.telnet && c.kind == LineKind::kTcpSocket;
  return c;
}

}  // namespace hatchwork::platform::lnx
