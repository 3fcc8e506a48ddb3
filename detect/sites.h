#pragma once

#include "textio/run_failure.h"

// The raising sites of the detection stages. The first group names the operation of the run
// that was under way, the second the step inside it; the failure report shows both. A stage
// sets TextIo::site before each step that can fail, and the text layer raises its failures
// there. The run's own operations (0x0001, 0x0002 and 0x0006 to 0x000A) are in run/sites.h.
namespace sites {

constexpr std::uint16_t kScanUserRecords = 0x0003, kFindDuplicatePairs = 0x0004,
                        kAppendPairBlock = 0x0005;

constexpr Site kScanOpenUserFile{kScanUserRecords, 1}, kScanLength{kScanUserRecords, 2},
    kScanFrame{kScanUserRecords, 3}, kScanOpenLists{kScanUserRecords, 4},
    kScanRead{kScanUserRecords, 5}, kScanWriteEntry{kScanUserRecords, 6},
    kScanCloseLists{kScanUserRecords, 7};

// Steps inside a loop are written as hex digits: 0x341 is step 3.4.1.
constexpr Site kSearchOpenPhoneList{kFindDuplicatePairs, 0x2},
    kSearchReadOuter{kFindDuplicatePairs, 0x31}, kSearchShowChecked{kFindDuplicatePairs, 0x32},
    kSearchOpenCheckCopy{kFindDuplicatePairs, 0x33}, kSearchReadInner{kFindDuplicatePairs, 0x341},
    kSearchShowPairs{kFindDuplicatePairs, 0x342}, kSearchCloseCheckCopy{kFindDuplicatePairs, 0x35},
    kSearchClosePhoneList{kFindDuplicatePairs, 0x4};
constexpr Site kBlockOpen{kAppendPairBlock, 1}, kBlockWrite{kAppendPairBlock, 2},
    kBlockClose{kAppendPairBlock, 3};

}  // namespace sites
