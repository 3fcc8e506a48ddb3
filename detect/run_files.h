#pragma once

#include <string_view>

// The run's files: the one table of their fixed channel numbers and of their DOS names.
namespace run_files {

constexpr int kConfigurationChannel = 1, kUserFileChannel = 2, kCheckCopyChannel = 5,
              kReportChannel = 6, kPhoneListChannel = 7;

constexpr std::string_view kConfiguration = "KELVANE.CFG";
constexpr std::string_view kUserFile = "MWORK\\USERS.DAT";  // below the BBS main directory
constexpr std::string_view kPhoneList = "NUMLIST.LST", kCheckCopy = "PAIRSCAN.LST",
                           kReport = "TWINREP.LST";
// Moved aside or deleted by the housekeeping at the start and the end.
constexpr std::string_view kReportBackup = "TWINREP.BAK", kPhoneListBackup = "NUMLIST.BAK",
                           kStaleWorkFile = "NUMLIST.DTA";
// Locked by the run that uses the directory, made once and never deleted; the host name as
// it stands, not looked up as a DOS name.
constexpr std::string_view kLockFile = "KELPAIR.LCK";

}  // namespace run_files
