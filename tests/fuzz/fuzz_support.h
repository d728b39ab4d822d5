// What the fuzz targets share: a scratch directory that the input is
// written into as a file, and the simulated platform the readers need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hatchwork::fuzz {

// Makes a scratch directory current (once per process) and writes the
// input there under name; returns its path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);

// Resets the door context and installs a fresh simulated platform.
void ResetWorld();

}  // namespace hatchwork::fuzz
