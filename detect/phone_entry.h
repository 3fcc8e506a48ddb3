#pragma once

#include <cstdint>
#include <string>

// One user record's telephone text and its 1-based record number.
struct PhoneEntry {
  std::string phone;  // at most 12 bytes as written; as read back, whatever the list gives
  std::int32_t entryNumber = 0;
};
