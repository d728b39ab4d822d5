// Which line a call uses, and what it is: the setting, the drop file's own
// choice, the default device; a setting that cannot work is said plainly.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_units.h"

namespace hatchwork::platform::lnx {

namespace {

// Accepts plain digits, so a sign or a space fails and "fd:-1" is refused. Nine digits at most
// keep v at 999999999 or less, which an int holds without overflow. On failure out is left as it
// was.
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

// Turns a UART base address into its COM number, 0x2F8 into 2. Anything else passes through
// unchanged, so callers must still check for 1 to 4.
int PortNumber(int port) {
  switch (port) {
    case 0x3F8: return 1;
    case 0x2F8: return 2;
    case 0x3E8: return 3;
    case 0x2E8: return 4;
    default: return port;
  }
}

// The telnet: prefix comes off first, so it combines with either form: "telnet:fd:5" gives telnet
// and descriptor 5, "telnet:/dev/ttyS1" gives telnet and a path. An empty rest or a bad number
// yields nullopt.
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

// A memory device (major 1) takes every byte and gives none back, or
// endless zeros: nobody is on it.
std::string MemoryDevice(const struct stat& st) {
  // An empty result means "not a memory device". The character test matters because block devices
  // number their majors separately.
  if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != 1) return {};
  switch (minor(st.st_rdev)) {
    case 3: return "/dev/null";
    case 5: return "/dev/zero";
    case 7: return "/dev/full";
    case 8: return "/dev/random";
    case 9: return "/dev/urandom";
    default: return "major 1, minor " + std::to_string(minor(st.st_rdev));
  }
}

// Judges by file type alone. InspectEnd refines kSocket and kDevice further where a descriptor is
// at hand. problem may be null and is written only on refusal.
LineKind Classify(const struct stat& st, std::string* problem) {
  auto refuse = [&](const std::string& why) {
    if (problem) *problem = why;
    return LineKind::kUnusable;
  };
  if (S_ISDIR(st.st_mode)) return refuse("is a directory, not a line");
  if (S_ISREG(st.st_mode)) return refuse("is a regular file, not a line");
  if (S_ISFIFO(st.st_mode)) return LineKind::kPipe;
  if (S_ISSOCK(st.st_mode)) return LineKind::kSocket;
  // Must come before the character device test below, which would accept /dev/null as a kDevice.
  if (const std::string memory = MemoryDevice(st); !memory.empty())
    return refuse("is a memory device (" + memory + "), not a line");
  if (S_ISCHR(st.st_mode)) return LineKind::kDevice;
  return refuse("is not a device, a socket or a pipe");
}

// A pty's slave side (Unix 98 ptys have majors 136-143).
bool IsPtySlave(const struct stat& st) {
  // The low 12 bits of the major sit above the low 8 bits of the minor: major 136, minor 3 is
  // 0x8803, and shifting by 8 gives 0x88, which is 136.
  const unsigned major = static_cast<unsigned>(st.st_rdev >> 8) & 0xfff;
  return major >= 136 && major <= 143;
}

// A failed query gives -1, which matches no socket type, so ClassifySocket then refuses the
// descriptor.
int SocketOption(int fd, int option) {
  int value = 0;
  socklen_t len = sizeof value;
  return getsockopt(fd, SOL_SOCKET, option, &value, &len) == 0 ? value : -1;
}

// A socket carries a call only when it is connected and a stream: a
// listening socket has nobody on it yet, and datagrams lose and reorder.
LineKind ClassifySocket(int fd, std::string* problem) {
  const int domain = SocketOption(fd, SO_DOMAIN);
  const int type = SocketOption(fd, SO_TYPE);
  const bool inet = domain == AF_INET || domain == AF_INET6;
  auto refuse = [&](const std::string& why) {
    if (problem) *problem = why;
    return LineKind::kUnusable;
  };
  // Asked before the type, since a listening TCP socket is also SOCK_STREAM and would pass the
  // next test.
  if (SocketOption(fd, SO_ACCEPTCONN) == 1)
    return refuse(std::string("is a listening ") + (inet ? "TCP " : "") +
                  "socket, not a connection: the board must pass the caller's own socket");
  if (type != SOCK_STREAM && type != SOCK_SEQPACKET)
    return refuse(std::string("is a ") + (inet && type == SOCK_DGRAM ? "UDP" : "datagram") +
                  " socket, not a byte stream");
  return inet && type == SOCK_STREAM ? LineKind::kTcpSocket : LineKind::kSocket;
}

// One end of a line: what fd is, and whether it can be read (kLineRead)
// and written (kLineWrite) as use needs. name says which descriptor it is.
LineKind InspectEnd(int fd, unsigned use, const std::string& name, std::string* problem) {
  struct stat st {};
  const int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
  if (flags == -1 || fstat(fd, &st) != 0) {
    if (problem) *problem = name + " is not open";
    return LineKind::kUnusable;
  }
  // Collects the reason without the descriptor's name, which is put in front once at the end:
  // "descriptor 5" + " " + "is a directory, not a line".
  std::string why;
  LineKind kind = Classify(st, &why);
  if (kind == LineKind::kSocket) kind = ClassifySocket(fd, &why);
  if (kind == LineKind::kDevice && isatty(fd)) kind = IsPtySlave(st) ? LineKind::kPty : LineKind::kTerminal;
  if (kind != LineKind::kUnusable) {
    // The access mode is a value, not a set of bits: O_RDONLY is 0, so it has to be masked out and
    // compared.
    const int mode = flags & O_ACCMODE;
    const bool reads = mode == O_RDONLY || mode == O_RDWR;
    const bool writes = mode == O_WRONLY || mode == O_RDWR;
    const std::string both = "a line must be readable and writable";
    if (use & kLineRead && !reads)
      why = std::string("is a ") + LineKindName(kind) + " open only for writing: " +
            (use == kLineBothWays ? both : "the caller's bytes cannot be read from it");
    else if (use & kLineWrite && !writes)
      why = std::string("is a ") + LineKindName(kind) + " open only for reading: " +
            (use == kLineBothWays ? both : "the door's output cannot be written to it");
    // Classify and ClassifySocket fill why only when they refuse, so for a kind still usable here
    // any text comes from the two mode checks above.
    if (!why.empty()) kind = LineKind::kUnusable;
  }
  if (kind == LineKind::kUnusable && problem) *problem = name + " " + why;
  return kind;
}

}  // namespace

// An unset and an empty variable both mean the standard device, COM1 being /dev/ttyS0. A malformed
// value gives nullopt and does not fall back to that device.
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

LineKind InspectDescriptor(int fd, std::string* problem, unsigned use) {
  return InspectEnd(fd, use, "descriptor " + std::to_string(fd), problem);
}

std::string LineChoice::Describe() const {
  if (!problem.empty()) return setting + ": " + problem;
  std::string text = setting + ": " + LineKindName(kind);
  if (telnet) text += ", telnet";
  return text;
}

// The first source that applies decides: the named line, the port's variable, the drop file's
// handle, then the port's serial device. A source that turns out unusable is reported in problem;
// later ones are not tried.
LineChoice ChooseLine(const LineSettings& settings, const EnvLookup& env) {
  LineChoice c;
  const int port = PortNumber(settings.port);
  const std::string name = "HATCHWORK_COM" + std::to_string(port);
  const bool named = !settings.namedLine.empty();
  const std::string value = named                           ? settings.namedLine
                            : port >= 1 && port <= 4 && env ? env(name)
                                                            : std::string();
  if (!value.empty()) {
    c.setting = (named ? std::string("HATCHWORK_LINE") : name) + "=" + value;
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
    // A handle that is negative or not open falls back to descriptor 0: handle -1 becomes 0, and
    // the setting text then says so.
    c.target.fd = settings.handle >= 0 && fcntl(settings.handle, F_GETFD) != -1 ? settings.handle : 0;
    if (c.target.fd != settings.handle) c.setting += " (standard input and output)";
  } else if (port >= 1 && port <= 4) {
    c.target.path = "/dev/ttyS" + std::to_string(port - 1);
    // CheckLine reads this text back: it picks its advice by the prefix (HATCHWORK_, DOOR32.SYS or
    // COM) and cuts the variable name at the first "=" or space. Changing the wording here changes
    // that advice.
    c.setting = name + " not set, " + c.target.path;
  } else {
    c.setting = "COM" + std::to_string(settings.port);
    c.problem = "no such port (1 to 4)";
    return c;
  }

  // With descriptor 1 closed, descriptor 0 has to serve both ways and is inspected below as an
  // ordinary descriptor. LineDescriptor::Open splits the two by the same test.
  if (c.target.inherited && c.target.fd == 0 && fcntl(1, F_GETFD) != -1) {
    // Standard input and output: the caller's bytes come in on 0 and the
    // door's go out on 1.
    c.kind = InspectEnd(0, kLineRead, "standard input (descriptor 0)", &c.problem);
    // The kind reported is that of standard input; standard output can only veto it. It is not
    // inspected after a first refusal, so that problem text stays.
    if (c.kind != LineKind::kUnusable &&
        InspectEnd(1, kLineWrite, "standard output (descriptor 1)", &c.problem) == LineKind::kUnusable)
      c.kind = LineKind::kUnusable;
  } else if (c.target.inherited) {
    c.kind = InspectDescriptor(c.target.fd, &c.problem);
  } else {
    struct stat st {};
    // Looks at the path without opening it, so the access rights are not tested here; CheckLine
    // does that with access().
    if (stat(c.target.path.c_str(), &st) != 0) {
      c.problem = std::strerror(errno);
      return c;
    }
    c.kind = Classify(st, &c.problem);
    if (c.kind == LineKind::kUnusable) return c;
    // Without a descriptor isatty() cannot be asked, so a pty is told by its device number and
    // other terminals stay kDevice.
    if (c.kind == LineKind::kDevice && IsPtySlave(st)) c.kind = LineKind::kPty;
  }
  if (c.kind == LineKind::kUnusable) return c;
  // The drop file's telnet flag counts only when its own handle was chosen and is a TCP socket. A
  // line from a setting has its telnet: prefix decide instead.
  if (!c.target.telnet && settings.lineFromDropFile && value.empty())
    c.telnet = settings.telnet && c.kind == LineKind::kTcpSocket;
  return c;
}

}  // namespace hatchwork::platform::lnx
