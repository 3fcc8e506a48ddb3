#pragma once

#include <cstdint>
#include <string>

#include "textio/text_io.h"

// The run's shared variables: one per run, created by the entry point and worked on
// by the stages.
struct RunState {
  TextIo io;
  std::string bbsDirectory;
  float userRecordTotal = 0;
  std::int32_t entryCount = 0;
  float entriesChecked = 0;
  float pairsFound = 0;
};
