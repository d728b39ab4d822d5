/*
 * A platform whose time is the number now_, so a wait moves that number instead of blocking. The
 * ...At methods schedule keys and caller bytes in lists ordered by time, and keyPos_ and bytePos_
 * mark how far each has been consumed. WaitUntil advances now_ to the next event or the deadline,
 * after which the reading calls find the event due. Caller bytes go through Feed into core_, and
 * the door's output leaves core_ through WriteOut into wire and the optional terminal, whose
 * answers are scheduled as caller bytes again.
 */
#include "platform/memory/sim.h"

#include <algorithm>
#include <cmath>

#include "platform/dos_commands.h"
#include "platform/files.h"

namespace hatchwork::platform {

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table.
int DaysIn(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Searches only the part not yet consumed, so a late addition never lands behind the read
// position. Equal times keep the order they were scheduled in: a new 2.0 among unread 1.0, 2.0,
// 3.0 goes right after the old 2.0.
template <typename V>
void InsertInOrder(V& list, size_t consumed, typename V::value_type item) {
  auto it = std::upper_bound(list.begin() + static_cast<long>(consumed), list.end(), item.t,
                             [](double t, const auto& e) { return t < e.t; });
  list.insert(it, std::move(item));
}

}  // namespace

SimPlatform::SimPlatform() = default;
SimPlatform::~SimPlatform() {
  Platform& p = Current();
  // Uninstalls only itself; a platform installed since then stays.
  if (p.clock == this) platform::Install(Platform{});
}

void SimPlatform::Install() { platform::Install(Parts()); }

void SimPlatform::SetStartTime(const LocalTime& start) {
  start_ = start;
  start_.secondsSinceMidnight = start.hour * 3600 + start.minute * 60 + start.second;
}

void SimPlatform::KeyAt(double t, const KeyPress& key) { InsertInOrder(keys_, keyPos_, Timed{t, key, {}}); }

void SimPlatform::KeysAt(double t, const std::string& text) {
  for (char c : text) KeyAt(t, KeyPress{std::string(1, c), 0});
}

void SimPlatform::LineBytesAt(double t, const std::string& bytes) {
  // One entry per byte, so that Feed can stop at exactly the number core_ wants.
  for (char c : bytes) InsertInOrder(bytes_, bytePos_, Timed{t, {}, std::string(1, c)});
}

void SimPlatform::CarrierDropAt(double t) { carrierDrop_ = t; }
void SimPlatform::WallClockStepAt(double t, double seconds) { wallSteps_.emplace_back(t, seconds); }
void SimPlatform::TerminationAt(double t) { termination_ = t; }

LocalTime SimPlatform::Now() {
  // Wall clock steps change this total but not now_, so waits and deadlines don't see them.
  // Started at 23:59:50 with now_ at 15, the total is 86405: one day on, 5 seconds past midnight.
  double total = start_.secondsSinceMidnight + now_;
  for (const auto& [t, seconds] : wallSteps_)
    if (t <= now_) total += seconds;
  long days = static_cast<long>(std::floor(total / 86400));
  double inDay = total - static_cast<double>(days) * 86400;
  LocalTime t = start_;
  for (long d = 0; d < days; ++d) {
    if (++t.day > DaysIn(t.year, t.month)) {
      t.day = 1;
      if (++t.month > 12) t.month = 1, ++t.year;
    }
  }
  t.secondsSinceMidnight = inDay;
  int whole = static_cast<int>(inDay);
  t.hour = whole / 3600;
  t.minute = whole / 60 % 60;
  t.second = whole % 60;
  return t;
}

std::optional<KeyPress> SimPlatform::ReadKey() {
  if (keyPos_ < keys_.size() && keys_[keyPos_].t <= now_) return keys_[keyPos_++].key;
  return std::nullopt;
}

void SimPlatform::Open(const LineSettings& settings) {
  opens.push_back(settings);
  open_ = true;
  core_.Start(telnetLine ? std::make_unique<TelnetFilter>(codec_) : nullptr,
              settings.flowControl == 1 || settings.flowControl == 3);
  // What the caller sent already reaches the codec before it greets.
  Feed();
  core_.Greet();
}

void SimPlatform::Close() {
  ++closes;
  // What core_ still holds reaches wire before core_ is stopped.
  if (open_) WriteOut();
  core_.Stop();
  open_ = false;
}

void SimPlatform::Feed() {
  if (!open_ || core_.HungUp()) return;
  if (CarrierGone()) {
    core_.HangUp();
    return;
  }
  std::string chunk;
  // ReadWanted is asked again after each chunk, since taking bytes in can change the room. At 0
  // the remaining bytes stay scheduled for a later Feed.
  for (size_t want = core_.ReadWanted(); want > 0 && LineByteDue(); want = core_.ReadWanted()) {
    chunk.clear();
    while (chunk.size() < want && LineByteDue()) chunk += bytes_[bytePos_++].bytes;
    core_.Received(chunk);
  }
}

void SimPlatform::WriteOut() {
  for (std::string_view w = core_.ToWrite(); !w.empty(); w = core_.ToWrite()) {
    wire.append(w);
    if (terminal) {
      const std::string answer = terminal->Receive(w);
      if (!answer.empty()) LineBytesAt(now_ + terminalReplySeconds, answer);
    }
    // Told last, after wire and the terminal have both used the view w.
    core_.Wrote(w.size());
  }
}

// Feed first gives core_ what it has room for; due bytes left over are skipped, then the queued
// input is dropped. Bytes scheduled for later still arrive.
void SimPlatform::Flush() {
  ++flushes;
  Feed();
  while (LineByteDue()) ++bytePos_;
  core_.DropInput();
}

std::optional<uint8_t> SimPlatform::TakeByte() {
  if (!open_) return std::nullopt;
  // Asking for input sends what was gathered, as on the real line.
  WriteOut();
  Feed();
  std::optional<uint8_t> b = core_.TakeByte();
  if (b) ++byteReads;
  return b;
}

// Asks the carrier too, so a drop shows even before the next Feed passes it to core_.
bool SimPlatform::HungUp() const { return open_ && (core_.HungUp() || CarrierGone()); }

void SimPlatform::Send(std::string_view bytes) {
  if (!open_) return;
  // Notices a carrier lost by now, so that bytes for a caller who is gone are not recorded in
  // sent.
  Feed();
  if (core_.HungUp()) return;
  sent.append(bytes);
  sends.emplace_back(bytes);
  core_.Send(bytes);
}

void SimPlatform::Run(const std::string& commandLine) {
  commandLines.push_back(commandLine);
  std::string external;
  if (!RunBuiltin(commandLine, external) && onExternalCommand) onExternalCommand(external);
}

void SimPlatform::RunWatched(const std::string& commandLine, const std::vector<EnvironmentSetting>& env,
                             ChildWatch& watch) {
  commandLines.push_back(commandLine);
  watchedEnvironment = env;
  std::string external;
  if (RunBuiltin(commandLine, external)) return;
  // Without a hook for watched commands the plain one gets the command, and watch goes unused.
  if (onWatchedCommand)
    onWatchedCommand(external, watch);
  else if (onExternalCommand)
    onExternalCommand(external);
}

void SimPlatform::RunInteractiveShell() {
  ++shells;
  if (onShell) onShell();
}

ProgramResult SimPlatform::RunProgram(const std::vector<std::string>& argv,
                                      const std::vector<EnvironmentSetting>& env, double timeoutSeconds) {
  programs.push_back(ProgramCall{argv, env, timeoutSeconds});
  // Without a hook the result is a default one, as LinuxCommands returns when it finds no program.
  return onProgram ? onProgram(programs.back()) : ProgramResult{};
}

std::string SimPlatform::GetEnv(const std::string& name) {
  auto it = environment.find(name);
  return it == environment.end() ? std::string() : it->second;
}

bool SimPlatform::TakeTerminationRequest() {
  if (!terminationTaken_ && now_ >= termination_) {
    terminationTaken_ = true;
    return true;
  }
  return false;
}

double SimPlatform::NextEventAfterNow(unsigned what) const {
  // Stands for no event at all; WaitUntil tests for it with 1e299.
  double next = 1e300;
  if ((what & kWaitKeyboard) && keyPos_ < keys_.size()) next = std::min(next, keys_[keyPos_].t);
  if ((what & kWaitLine) && open_ && bytePos_ < bytes_.size()) next = std::min(next, bytes_[bytePos_].t);
  // A carrier drop or termination counts whatever kinds were asked for, but only while still
  // ahead; WaitUntil deals with those already due.
  if (open_ && carrierAtStart && carrierDrop_ > now_) next = std::min(next, carrierDrop_);
  if (!terminationTaken_ && termination_ > now_) next = std::min(next, termination_);
  return next;
}

void SimPlatform::WaitUntil(double monotonicDeadline, unsigned what) {
  ++waits;
  if (open_) {
    WriteOut();
    Feed();
  }
  // Ready already: input due, a hang-up or a termination not yet taken.
  if ((what & kWaitKeyboard) && keyPos_ < keys_.size() && keys_[keyPos_].t <= now_) return;
  if ((what & kWaitLine) && open_ && (core_.Queued() || LineByteDue())) return;
  if (!terminationTaken_ && termination_ <= now_) return;
  // A hang-up wakes one wait, not every wait after it, as on the real line.
  if (open_ && CarrierGone() && !hangUpReported_) {
    hangUpReported_ = true;
    return;
  }
  if (monotonicDeadline <= now_) return;
  double next = std::min(NextEventAfterNow(what), monotonicDeadline);
  // Neither an event nor a real deadline is ahead, so this wait could never end.
  if (next >= 1e299) throw SimulationStalled();
  // With now_ at 10 and a key at 12.5, a deadline of 60 moves the time to 12.5, one of 11 to 11.
  now_ = std::max(now_, next);
}

}  // namespace hatchwork::platform
