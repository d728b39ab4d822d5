/*
 * Runs the two PCBoard reader and writer pairs against a small node directory and compares the
 * door context, the files and the failures with what is expected. PCBOARD.SYS mode goes from the
 * drop file to the system data file, which names the users file, and then to the caller's record
 * in it; USERS.SYS mode takes the same path and reads USERS.SYS last. The record read is kept in
 * call.door.dropImage, and the writers change bytes in it where the context has changed. A test
 * therefore sets the path, reads, alters the context and writes, in that order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "caller/door_context.h"
#include "caller/errors.h"
#include "drop_file_fixture.h"
#include "dropfiles/drop_io.h"
#include "dropfiles/dropfiles.h"

namespace hatchwork {
namespace {

using std::chrono::operator""y;

using hatchwork::testing::Fixture;
using hatchwork::testing::ReadFile;
using hatchwork::testing::WriteFile;

std::string Pcb(const std::string& name) { return Fixture("dropfiles/pcboard/" + name); }

// Overwrites bytes in place, so the file keeps its length as long as the patch ends inside it. An
// offset past the end makes replace throw.
void PatchFile(const std::string& path, size_t offset, const std::string& bytes) {
  std::string data = ReadFile(path);
  data.replace(offset, bytes.size(), bytes);
  WriteFile(path, data);
}

// A PCBoard node directory as the board leaves it: node1/PCBOARD.SYS,
// node1/PCBOARD.DAT (users file MAIN\USERS, relative to the current
// directory), main/users with the caller in record 2, node1/USERS.SYS.
class PcboardFiles : public testing::DropFileTest {
 protected:
  // Tests that loop over cases call this again to put back files an earlier case removed or cut
  // short. The names on disk are partly lower case while the door is given upper-case DOS paths,
  // so these tests also lean on the path lookup ignoring case.
  void SetUp() override {
    DropFileTest::SetUp();
    std::filesystem::create_directories("node1");
    std::filesystem::create_directories("main");
    WriteFile("node1/PCBOARD.SYS", Pcb("PCBOARD.SYS"));
    WriteFile("node1/PCBOARD.DAT", Pcb("PCBOARD.DAT"));
    WriteFile("node1/USERS.SYS", Pcb("USERS.SYS"));
    WriteFile("main/users", Pcb("USERS"));
  }

  void PcboardSysMode() { call.door.dropFilePath = "NODE1\\PCBOARD.SYS"; }
  void UsersSysMode() { call.door.dropFilePath = "NODE1\\USERS.SYS"; }

  // Minutes as the status line would leave them when nothing happened.
  void NothingChanged() { call.door.minutesLeft = call.door.timeLeftAtStart; }
};

TEST_F(PcboardFiles, ReadsDropFileSystemDataAndCallerRecord) {
  PcboardSysMode();
  ReadPcboardSys(call);
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadPcboardSys));
  // PCBOARD.SYS
  EXPECT_TRUE(d.displayOn);
  EXPECT_FALSE(d.printerOn);
  EXPECT_FALSE(d.pageBell);
  EXPECT_TRUE(d.callerAlarm);
  EXPECT_EQ(d.sysopNextFlag, "");
  EXPECT_TRUE(d.errorCorrected);
  EXPECT_EQ(d.graphicsText, "Y");
  EXPECT_TRUE(d.ansiEnabled);
  EXPECT_EQ(d.chatStatusText, "A");
  EXPECT_EQ(d.portSpeed, "38400");
  EXPECT_EQ(d.baudRate, "14400");
  EXPECT_EQ(d.userRecord, 2);
  EXPECT_FALSE(d.isSysop);
  EXPECT_EQ(d.firstName, "JOHN");
  EXPECT_EQ(d.password, "SECRET");
  // 14:05 as minutes since midnight: 14 * 60 + 5 = 845.
  EXPECT_EQ(d.logonMinute, 845);
  EXPECT_EQ(d.minutesOnline, 3);
  EXPECT_EQ(d.logonTime, "14:05");
  EXPECT_EQ(d.minutesAllowed, 60);
  EXPECT_EQ(d.downloadBytesAllowed, 100 * 1024.0);
  // Built with a count because the value is a single zero byte; a plain "\0" literal would compare
  // as an empty string.
  EXPECT_EQ(d.conferenceText, std::string(1, '\0'));
  EXPECT_EQ(d.userName, "JOHN Q PUBLIC");
  // Agrees with the 60 minutes allowed less the 3 already spent online.
  EXPECT_EQ(d.timeLeftAtStart, 57);
  EXPECT_EQ(d.nodeNumber, 1);
  EXPECT_EQ(d.comPort, 1);
  // System data file
  EXPECT_EQ(d.usersFilePath, "MAIN\\USERS");
  EXPECT_EQ(d.callerLogPath, "MAIN\\CALLER");
  EXPECT_EQ(d.pcbDataLine31, "MAIN\\PWRD");
  EXPECT_EQ(d.pcbDataLine47, "C:\\PCB\\GEN\\");
  EXPECT_TRUE(d.recordLockingOn);
  // Users file, record 2
  EXPECT_EQ(d.city, "SPRINGFIELD, IL");
  EXPECT_EQ(d.dataPhone, "217-555-0199");
  EXPECT_EQ(d.homePhone, "217-555-0123");
  EXPECT_EQ(d.lastCallDate, "12-20-92");
  EXPECT_EQ(d.expertMode, "N");
  EXPECT_EQ(d.defaultProtocol, "Z");
  EXPECT_EQ(d.lastScanDate, Date{1992y / 12 / 19});
  EXPECT_EQ(d.securityLevel, 20);
  EXPECT_EQ(d.timesOn, 42);
  EXPECT_EQ(d.pageLength, 23);
  EXPECT_EQ(d.uploads, 5);
  EXPECT_EQ(d.downloads, 17);
  // The users file's comment keeps its trailing blanks; the one from USERS.SYS is expected without
  // them.
  EXPECT_EQ(d.userComment, "Pays by check                 ");
  EXPECT_EQ(d.usersElapsedTime, 12);
  EXPECT_EQ(d.expirationDate, Date{1993y / 12 / 31});
}

// Four values change, and the whole drop file is compared with a stored result, so a stray byte
// anywhere in it fails the test. The users file and the system data file are input here and must
// stay as they were.
TEST_F(PcboardFiles, WritesBackOnlyWhatTheDoorChanged) {
  PcboardSysMode();
  ReadPcboardSys(call);
  DoorContext& d = call.door;
  d.printerOn = true;
  d.sysopNextFlag = "X";
  d.minutesLeft = 50;
  d.minutesOnline = 10;
  WritePcboardSys(call);
  EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), Pcb("PCBOARD.SYS.after"));
  EXPECT_EQ(ReadFile("main/users"), Pcb("USERS"));
  EXPECT_EQ(ReadFile("node1/PCBOARD.DAT"), Pcb("PCBOARD.DAT"));
}

TEST_F(PcboardFiles, UnchangedValuesKeepTheirBytesWhateverTheyWere) {
  // A flag that is neither "-1" nor " 0", a 7-bit graphics byte, and a
  // file longer than the record.
  std::string tail = "trailing bytes\r\n";
  // Two bytes at offset 4 are the page bell flag. "00" reads as off, and it must come back as
  // "00", not as " 0", while the flag stays unchanged.
  PatchFile("node1/PCBOARD.SYS", 4, "00");
  PatchFile("node1/PCBOARD.SYS", 11, "7");
  WriteFile("node1/PCBOARD.SYS", ReadFile("node1/PCBOARD.SYS") + tail);
  std::string before = ReadFile("node1/PCBOARD.SYS");
  PcboardSysMode();
  ReadPcboardSys(call);
  EXPECT_FALSE(call.door.pageBell);
  EXPECT_EQ(call.door.graphicsText, "N");
  EXPECT_FALSE(call.door.ansiEnabled);
  NothingChanged();
  WritePcboardSys(call);
  EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), before);

  // Toggled by the sysop, they are written in their standard form.
  call.door.pageBell = true;
  call.door.graphicsText = "Y";
  // An empty flag still takes up its byte in the record: it is written as a blank at offset 8.
  call.door.sysopNextFlag = "";
  WritePcboardSys(call);
  std::string after = ReadFile("node1/PCBOARD.SYS");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(4, 2), "-1");
  EXPECT_EQ(after.substr(8, 1), " ");
  EXPECT_EQ(after.substr(11, 1), "Y");
  // The drop file record is 128 bytes long, so whatever follows it starts here.
  EXPECT_EQ(after.substr(128), tail);
}

// The stored file has the display on, so starting from " 0" and turning it on must give back
// exactly that file.
TEST_F(PcboardFiles, LocalDisplayOffAtStartIsWrittenOnWhenToggled) {
  PatchFile("node1/PCBOARD.SYS", 0, " 0");
  PcboardSysMode();
  ReadPcboardSys(call);
  EXPECT_FALSE(call.door.displayOn);
  call.door.displayOn = true;
  NothingChanged();
  WritePcboardSys(call);
  EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), Pcb("PCBOARD.SYS"));
}

TEST_F(PcboardFiles, LowerCaseLocalConnectSpeedIsALocalLogon) {
  // The connect speed is the five bytes from offset 18. The reader turns it into upper case, which
  // is why "local" counts as a local logon.
  PatchFile("node1/PCBOARD.SYS", 18, "local");
  PcboardSysMode();
  ReadPcboardSys(call);
  EXPECT_EQ(call.door.baudRate, "LOCAL");
  EXPECT_EQ(LocalLogonLine(call.door), "PCBOARD.SYS connect speed is LOCAL (a local logon)");
  // With USERS.SYS it is still PCBOARD.SYS that says so.
  call.door = {};
  // The context was emptied just before, so the LOCAL found next can't be left over from the first
  // read.
  UsersSysMode();
  ReadUsersSys(call);
  EXPECT_EQ(LocalLogonLine(call.door), "PCBOARD.SYS connect speed is LOCAL (a local logon)");
}

TEST_F(PcboardFiles, CallerRecordOneIsTheSysop) {
  // The record number is two bytes at offset 23, low byte first, so 01 00 is 1. The explicit
  // length keeps the zero byte, at which a plain literal would end.
  PatchFile("node1/PCBOARD.SYS", 23, std::string("\x01\x00", 2));
  PcboardSysMode();
  ReadPcboardSys(call);
  EXPECT_TRUE(call.door.isSysop);
  EXPECT_EQ(call.door.city, "SPRINGFIELD, IL");
  // The level is what proves record 1 was read: the city is the same in both records, but record 2
  // has level 20.
  EXPECT_EQ(call.door.securityLevel, 110);
}

TEST_F(PcboardFiles, SystemDataFileNamedByPcbdat) {
  std::filesystem::create_directories("cfg");
  std::string dat = Pcb("PCBOARD.DAT");
  dat.replace(dat.find("MAIN\\PWRD"), 9, "OTHER\\PWD");
  WriteFile("cfg/system.dat", dat);
  // With the usual file gone, the read can succeed only through PCBDAT.
  std::filesystem::remove("node1/PCBOARD.DAT");
  sim.environment["PCBDAT"] = "CFG\\SYSTEM.DAT";
  PcboardSysMode();
  ReadPcboardSys(call);
  EXPECT_EQ(call.door.pcbDataLine31, "OTHER\\PWD");
  // Level 20 shows that the users file was still found through the path in the moved data file.
  EXPECT_EQ(call.door.securityLevel, 20);
}

TEST_F(PcboardFiles, ShortDropFileAndBlankConnectSpeedEndTheReader) {
  PcboardSysMode();
  // One byte short of the 128-byte record.
  WriteFile("node1/PCBOARD.SYS", Pcb("PCBOARD.SYS").substr(0, 127));
  ReaderEnd end = EndOf(ReadPcboardSys);
  EXPECT_EQ(end.message, "Error reading NODE1\\PCBOARD.SYS");
  EXPECT_EQ(end.waitUnits, 2);

  // An empty file counts as a short one and gets the same message; a missing file is a numbered
  // failure instead.
  WriteFile("node1/PCBOARD.SYS", "");
  EXPECT_EQ(EndOf(ReadPcboardSys).message, "Error reading NODE1\\PCBOARD.SYS");

  WriteFile("node1/PCBOARD.SYS", Pcb("PCBOARD.SYS"));
  PatchFile("node1/PCBOARD.SYS", 18, "     ");
  // A blank connect speed ends the reader quietly, with no message and no wait, unlike the short
  // file above.
  end = EndOf(ReadPcboardSys);
  EXPECT_EQ(end.message, "");
  EXPECT_EQ(end.waitUnits, 0);
  // Nothing is written on the way out.
  std::string patched = Pcb("PCBOARD.SYS");
  patched.replace(18, 5, "     ");
  EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), patched);
}

// In these cases 53 goes with a file that is missing, 62 with one that ends too soon and 63 with a
// record number below 1. The location tells which file was being read: 50 for PCBOARD.SYS, 60 for
// the system data file, 70 for the users file.
TEST_F(PcboardFiles, ReadFailuresCarryTheirNumberAndLocation) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int number, location;
  };
  // Users records are 400 bytes long, so the caller's record 2 ends at byte 800 and a cut at 799
  // costs it the last byte. The bytes fd ff, low byte first, are -3 as a signed 16-bit number.
  const Case cases[] = {
      {"no PCBOARD.SYS", [] { std::filesystem::remove("node1/PCBOARD.SYS"); }, 53, 50},
      {"no system data file", [] { std::filesystem::remove("node1/PCBOARD.DAT"); }, 53, 60},
      {"89-line system data file",
       [] {
         std::string dat = Pcb("PCBOARD.DAT");
         size_t at = 0;
         for (int i = 0; i < 89; ++i) at = dat.find("\r\n", at) + 2;
         WriteFile("node1/PCBOARD.DAT", dat.substr(0, at));
       },
       62, 60},
      {"no users file", [] { std::filesystem::remove("main/users"); }, 53, 70},
      {"record 0", [] { PatchFile("node1/PCBOARD.SYS", 23, std::string(2, '\0')); }, 63, 70},
      {"record -3", [] { PatchFile("node1/PCBOARD.SYS", 23, "\xfd\xff"); }, 63, 70},
      {"record past the end", [] { PatchFile("node1/PCBOARD.SYS", 23, std::string("\x04\x00", 2)); }, 62, 70},
      {"users file cut inside the record", [] { WriteFile("main/users", Pcb("USERS").substr(0, 799)); }, 62,
       70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back what the case before took away, so that the cases don't depend on their order.
    SetUp();
    c.arrange();
    PcboardSysMode();
    EXPECT_EQ(FailureOf(ReadPcboardSys), std::make_pair(c.number, c.location));
  }
}

TEST_F(PcboardFiles, ReadsUsersSysMode) {
  UsersSysMode();
  ReadUsersSys(call);
  const DoorContext& d = call.door;
  EXPECT_EQ(d.dropImage.format, FormatReadBy(ReadUsersSys));
  // From the PCBOARD.SYS beside it, without name, password and minutes online.
  EXPECT_EQ(d.baudRate, "14400");
  EXPECT_EQ(d.firstName, "JOHN");
  // PCBOARD.SYS holds 3 here, but this mode leaves the value alone; the time left still comes out
  // as 57.
  EXPECT_EQ(d.minutesOnline, 0);
  EXPECT_EQ(d.timeLeftAtStart, 57);
  // Three values of the users file.
  EXPECT_EQ(d.lastCallDate, "12-20-92");
  EXPECT_EQ(d.lastScanDate, Date{1992y / 12 / 19});
  EXPECT_EQ(d.expirationDate, Date{1993y / 12 / 31});
  // USERS.SYS
  EXPECT_EQ(drop::GetInt16(d.dropImage.file.record, 0), 1);
  EXPECT_EQ(d.userName, "JOHN Q PUBLIC");
  EXPECT_EQ(d.city, "SPRINGFIELD, IL");
  EXPECT_EQ(d.password, "SECRET");
  EXPECT_EQ(d.dataPhone, "217-555-0199");
  EXPECT_EQ(d.homePhone, "217-555-0123");
  EXPECT_EQ(drop::GetText(d.dropImage.file.record, 134, 6), "921220");
  // The users file says "N" for the same caller, so "Y" shows that USERS.SYS is the source of this
  // value.
  EXPECT_EQ(d.expertMode, "Y");
  EXPECT_EQ(d.defaultProtocol, "Z");
  EXPECT_EQ(d.securityLevel, 20);
  EXPECT_EQ(d.timesOn, 42);
  EXPECT_EQ(d.pageLength, 23);
  EXPECT_EQ(d.uploads, 5);
  EXPECT_EQ(d.downloads, 17);
  EXPECT_EQ(drop::GetInt32(d.dropImage.file.record, 154), 123456);
  EXPECT_EQ(d.userComment, "Pays by check");
  EXPECT_EQ(d.usersElapsedTime, 12);
  EXPECT_EQ(drop::GetInt16(d.dropImage.file.record, 224), 7);
  EXPECT_EQ(drop::GetInt16(d.dropImage.file.record, 226), 3);
  EXPECT_EQ(drop::GetInt32(d.dropImage.file.record, 228), 70000);
  EXPECT_EQ(drop::GetInt32(d.dropImage.file.record, 232), -2);
  EXPECT_EQ(drop::GetByte(d.dropImage.file.record, 236), 9);
  EXPECT_EQ(drop::GetInt32(d.dropImage.file.record, 250), 40000);
  EXPECT_EQ(d.messagesLeft, 5);
}

// One write call has to update PCBOARD.SYS and USERS.SYS together. The users file was a source of
// three values but is not written, even though the security level changed.
TEST_F(PcboardFiles, UsersSysModeWritesBothRecords) {
  UsersSysMode();
  ReadUsersSys(call);
  DoorContext& d = call.door;
  d.displayOn = false;
  d.securityLevel = 21;
  d.timeAdjust = -10;
  d.minutesLeft = 65;
  d.minutesOnline = 10;
  WriteUsersSys(call);
  EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), Pcb("PCBOARD.SYS.users-after"));
  EXPECT_EQ(ReadFile("node1/USERS.SYS"), Pcb("USERS.SYS.after"));
  EXPECT_EQ(ReadFile("main/users"), Pcb("USERS"));
}

TEST_F(PcboardFiles, UsersSysValuesTheDoorChangesAreWrittenInFull) {
  // A longer file keeps everything after record 1.
  std::string rest(2 * 258, 'r');
  WriteFile("node1/USERS.SYS", Pcb("USERS.SYS") + rest);
  UsersSysMode();
  ReadUsersSys(call);
  DoorContext& d = call.door;
  d.messagesLeft = -2;
  d.timeAdjust = 32767;  // the elapsed time saturates
  // Too large for the 16-bit field it goes to, so it is expected to be held at 32767 and not to
  // wrap round.
  d.securityLevel = 70000;
  WriteUsersSys(call);
  std::string after = ReadFile("node1/USERS.SYS");
  ASSERT_EQ(after.size(), 258 + rest.size());
  EXPECT_EQ(drop::GetInt32(after, 254), -2);
  EXPECT_EQ(drop::GetInt32(after, 250), 40000);  // the door never changes it
  EXPECT_EQ(drop::GetInt16(after, 220), 32767);
  EXPECT_EQ(drop::GetInt16(after, 145), 32767);
  EXPECT_EQ(after.substr(258), rest);
}

// The same steps as in PCBOARD.SYS mode fail under other locations: 80 for PCBOARD.SYS, 90 for the
// system data file, 100 for the users file, and 110 for USERS.SYS itself. A short PCBOARD.SYS is
// again an end with a message, but the message has no path and the wait is 4 units, not 2.
TEST_F(PcboardFiles, UsersSysModeFailures) {
  UsersSysMode();
  WriteFile("node1/PCBOARD.SYS", Pcb("PCBOARD.SYS").substr(0, 100));
  ReaderEnd end = EndOf(ReadUsersSys);
  EXPECT_EQ(end.message, "Error reading PCBOARD.SYS");
  EXPECT_EQ(end.waitUnits, 4);

  struct Case {
    const char* what;
    std::function<void()> arrange;
    int number, location;
  };
  const Case cases[] = {
      {"no PCBOARD.SYS", [] { std::filesystem::remove("node1/PCBOARD.SYS"); }, 53, 80},
      {"no system data file", [] { std::filesystem::remove("node1/PCBOARD.DAT"); }, 53, 90},
      {"users file without the record", [] { WriteFile("main/users", Pcb("USERS").substr(0, 400)); }, 62,
       100},
      {"no USERS.SYS", [] { std::filesystem::remove("node1/USERS.SYS"); }, 53, 110},
      {"short USERS.SYS", [] { WriteFile("node1/USERS.SYS", Pcb("USERS.SYS").substr(0, 257)); }, 62, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange();
    UsersSysMode();
    EXPECT_EQ(FailureOf(ReadUsersSys), std::make_pair(c.number, c.location));
  }
}

TEST_F(PcboardFiles, SystemDataFileDefaultFollowsThePcboardSysBesideUsersSys) {
  // USERS.SYS elsewhere: the PCBOARD.SYS and PCBOARD.DAT are looked for
  // where its name stands.
  std::filesystem::create_directories("node2");
  std::filesystem::rename("node1/USERS.SYS", "node2/USERS.SYS");
  call.door.dropFilePath = "NODE2\\USERS.SYS";
  // Location 80 means PCBOARD.SYS was looked for in node2, although node1 still has one.
  EXPECT_EQ(FailureOf(ReadUsersSys), std::make_pair(53, 80));
  SetUp();
  // With PCBOARD.SYS now in node2 the reader gets one step further and stops at 90, because node2
  // has no PCBOARD.DAT. The copy needs node2 to have outlasted the SetUp call.
  std::filesystem::copy_file("node1/PCBOARD.SYS", "node2/PCBOARD.SYS");
  call.door.dropFilePath = "NODE2\\USERS.SYS";
  EXPECT_EQ(FailureOf(ReadUsersSys), std::make_pair(53, 90));
}

TEST_F(PcboardFiles, WriterWithoutAReadImageKeepsTheFilesOtherBytes) {
  // The image read belongs to another path: the file's own record is the base.
  PcboardSysMode();
  ReadPcboardSys(call);
  std::filesystem::create_directories("node3");
  std::string other = Pcb("PCBOARD.SYS");
  // A different first name marks this file: if the writer started from the record read in node1,
  // JOHN would replace SALLY.
  other.replace(84, 5, "SALLY");
  WriteFile("node3/PCBOARD.SYS", other);
  call.door.dropFilePath = "NODE3\\PCBOARD.SYS";
  // These are the values that were read, so the writer has no change to make and the file must
  // stay as it is.
  call.door.minutesLeft = 57;
  call.door.minutesOnline = 3;
  WritePcboardSys(call);
  EXPECT_EQ(ReadFile("node3/PCBOARD.SYS"), other);
}

TEST_F(PcboardFiles, ResetForgetsTheRecordReadBefore) {
  // A second door in the same process writes the same path without reading
  // it: the record read by the first is no longer the base.
  PcboardSysMode();
  ReadPcboardSys(call);
  NothingChanged();
  const DoorContext read = call.door;
  // Patched after the read, so the file and the record in memory now differ. Writing from the old
  // record would bring the old name back.
  PatchFile("node1/PCBOARD.SYS", 84, "SALLY");
  const std::string now = ReadFile("node1/PCBOARD.SYS");
  CallState second{parts};
  // The second door gets the same values as the first, which leaves the missing image as the one
  // difference.
  second.door = read;
  second.door.dropImage = {};  // no reader ran for this door
  WritePcboardSys(second);
  EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), now);
}

// Fills both records with random bytes and accepts three outcomes: a full round trip, a quiet end,
// or error 62 at the users file. Anything else, such as a ReaderEnd with a message, fails the
// test.
TEST_F(PcboardFiles, JunkRecordsEndInAnOrderlyWay) {
  uint32_t seed = 12345;
  // A fixed seed and a simple generator give the same bytes on every run, so a failing round can
  // be repeated. The top byte of the state is used for each character.
  auto junk = [&seed](size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 24);
    }
    return bytes;
  };
  for (int round = 0; round < 50; ++round) {
    SetUp();
    std::string sys = junk(128);
    // Every fourth round names a record that is not there.
    sys.replace(23, 2, std::string(1, static_cast<char>(round % 4 == 0 ? 9 : 1 + round % 3)) + '\0');
    WriteFile("node1/PCBOARD.SYS", sys);
    std::string users = junk(258);
    WriteFile("node1/USERS.SYS", users);
    for (bool usersSys : {false, true}) {
      call.door = {};
      call.door.dropFilePath = usersSys ? "NODE1\\USERS.SYS" : "NODE1\\PCBOARD.SYS";
      try {
        usersSys ? ReadUsersSys(call) : ReadPcboardSys(call);
        EXPECT_NE(round % 4, 0);
        // Nothing changed: both records come back as they were.
        call.door.minutesLeft = call.door.timeLeftAtStart;
        // Taken straight from the record because USERS.SYS mode leaves minutesOnline at 0, which
        // the writer would otherwise see as a change.
        call.door.minutesOnline = drop::GetInt16(sys, 54);
        usersSys ? WriteUsersSys(call) : WritePcboardSys(call);
        EXPECT_EQ(ReadFile("node1/PCBOARD.SYS"), sys);
        if (usersSys) {
          // Byte 39 is the one place where an unchanged USERS.SYS differs after writing: the
          // writer sets it to 1.
          users[39] = 1;
          EXPECT_EQ(ReadFile("node1/USERS.SYS"), users);
        }
      } catch (const ReaderEnd& e) {
        // The junk may hold a blank connect speed, which ends the reader without a message.
        EXPECT_EQ(e.message, "");
      } catch (const DoorError& e) {
        EXPECT_EQ(round % 4, 0);
        EXPECT_EQ(e.number(), 62);
        // The failure must come from the users file step, which is location 100 in USERS.SYS mode
        // and 70 in PCBOARD.SYS mode.
        EXPECT_EQ(call.locations.readers, usersSys ? 100 : 70);
      }
    }
  }
}

}  // namespace
}  // namespace hatchwork
