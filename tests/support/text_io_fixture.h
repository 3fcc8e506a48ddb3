#pragma once

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "textout/channels.h"
#include "textout/text_io.h"

// A text layer whose current directory is a fresh temporary directory, known to DOS as
// C:\KELTEST; drive C: is the host root. Every channel is closed at the end.
struct TextIoInTempDir : testing::Test {
  TempDir dir;
  TextIo io;

  void SetUp() override {
    io.host.drives.roots[2].assign(1, '/');
    io.host.current.drive = 'C';
    io.host.current.directory = "KELTEST";
    io.host.current.hostDirectory = dir.path;
  }
  void TearDown() override { closeAllChannelsQuietly(io); }
};
