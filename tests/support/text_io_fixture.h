#pragma once

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "textio/channels.h"
#include "textio/text_io.h"

// A text layer whose current directory is a fresh temporary directory, known to DOS as
// C:\KELTEST; drive C: is the host root. Every channel is closed at the end.
struct TextIoInTempDir : testing::Test {
  TempDir dir;
  TextIo io;

  void SetUp() override {
    io.machine.drives.roots[2].assign(1, '/');
    io.machine.current.drive = 'C';
    io.machine.current.directory = "KELTEST";
    io.machine.current.hostDirectory = dir.path;
  }
  void TearDown() override { closeAllChannelsQuietly(io); }
};
