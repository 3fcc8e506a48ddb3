#pragma once

#include <string_view>

// The run's files: their fixed channel numbers, their DOS names, and the one table of the
// work files in the current directory, which the housekeeping, the opens that make them and
// --check all read.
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

// How the run comes to have a work file at its name.
enum class Made {
  New,          // made new, where nothing stood (O_EXCL, no link followed), and known by its
                // device and inode from then on: a later open takes that file only
  RenamedOver,  // a backup: the start renames a work file over it, never through a link, over
                // a second name or into a directory
  Never,        // nothing makes it: the housekeeping only deletes it
  Locked,       // the lock file: made when missing, locked while the run runs, never deleted
};

// The permission bits and the group of a work file the run makes.
enum class Access {
  PhoneNumbers,      // none that the user file lacks, and its group (or no group bits)
  AsMovedOver,       // a backup has those of the file renamed over it
  DirectoryWriters,  // the lock file: whoever may write the directory may open it to write
  None,              // never made
};

// How --check describes a work file, beside what the table's other columns say of it.
struct CheckWords {
  std::string_view leftBy = {};      // why it is there, when only a run that was stopped leaves it
  std::string_view deleted = {};     // what its start line does, when that deletes it
  std::string_view whenAbsent = {};  // what a run does when it is not there
};

struct WorkFile {
  std::string_view name;
  int channel = 0;  // 0: on none
  // Its line among the start's housekeeping lines (1 to 4), which moves it to `backup` or,
  // with none, deletes it; 0: the start leaves it.
  int startLine = 0;
  std::string_view backup = {};
  bool startLineEndsInBlank = false;  // the start's line of it has always ended with a blank
  int endLine = 0;  // its line among the end's (1 to 3), which deletes it; 0: none
  Made made = Made::Never;
  Access access = Access::None;
  CheckWords check = {};
};

// In the order --check lists them.
constexpr WorkFile kWorkFiles[] = {
    {.name = kPhoneList,
     .channel = kPhoneListChannel,
     .startLine = 2,
     .backup = kPhoneListBackup,
     .endLine = 2,
     .made = Made::New,
     .access = Access::PhoneNumbers,
     .check = {.leftBy = "left by a run that was stopped",
               .whenAbsent = "a run writes it and deletes it after the final key"}},
    {.name = kCheckCopy,
     .channel = kCheckCopyChannel,
     .startLine = 4,
     .endLine = 1,
     .made = Made::New,
     .access = Access::PhoneNumbers,
     .check = {.leftBy = "left by a run that was stopped",
               .deleted = "a run deletes it",
               .whenAbsent = "a run writes it and deletes it after the final key"}},
    {.name = kReport,
     .channel = kReportChannel,
     .startLine = 1,
     .backup = kReportBackup,
     .made = Made::New,
     .access = Access::PhoneNumbers,
     .check = {.whenAbsent = "a run writes it when it finds a pair"}},
    {.name = kReportBackup, .made = Made::RenamedOver, .access = Access::AsMovedOver},
    {.name = kPhoneListBackup, .made = Made::RenamedOver, .access = Access::AsMovedOver},
    {.name = kStaleWorkFile,
     .startLine = 3,
     .startLineEndsInBlank = true,
     .endLine = 3,
     .check = {.deleted = "a run deletes it, at its start and its end"}},
    {.name = kLockFile,
     .made = Made::Locked,
     .access = Access::DirectoryWriters,
     .check = {.whenAbsent = "a run makes it, locks it while it runs, and leaves it"}},
};

// The row of the work file `name`; null for a name that is no work file.
constexpr const WorkFile* findWorkFile(std::string_view name) {
  for (const WorkFile& file : kWorkFiles) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

// The work file whose start line moves it to `backup`; null when none does.
constexpr const WorkFile* movedOver(std::string_view backup) {
  for (const WorkFile& file : kWorkFiles) {
    if (file.startLine != 0 && file.backup == backup) return &file;
  }
  return nullptr;
}

}  // namespace run_files
