// The eight drop-file formats: each reader fills the DoorContext from the
// file that dropFilePath names, each writer puts the values back. Readers
// and writers take no events and show nothing themselves.
#pragma once

#include <stdexcept>
#include <string>

namespace hatchwork {

// A reader's expected early end (a short drop file): the start-up shows
// message on the local screen, waits waitUnits and ends without the error
// log. An empty message ends silently.
struct ReaderEnd {
  std::string message;
  int waitUnits = 0;
};

void ReadPcboardSys();
void WritePcboardSys();
void ReadUsersSys();
void WriteUsersSys();
void ReadDoorSys();
void WriteDoorSys();
void ReadDorinfo();
void WriteDorinfo();
void ReadCallinfo();
void WriteCallinfo();
void ReadChainTxt();
void WriteChainTxt();
void ReadSfdoors();
void WriteSfdoors();
void ReadUserinfo();

// Forgets the records the PCBoard readers kept for their writers.
void ResetDropFileImages();

}  // namespace hatchwork
