/*
 * Gathers records that share a telephone number into sets and lists the ones the rules keep.
 * Records are added under running numbers and grouped once; then a single walk over the groups
 * drops the excluded, blank and small ones. Finishing comes after the last record, because the
 * sets point into the finished groups.
 */
#include "detect/phone_sets.h"

#include <algorithm>

void startPhoneSets(PhoneSets& sets, GroupKey match, std::int64_t records) {
  sets = PhoneSets{};
  startPhoneGroups(sets.groups, match, records);
}

void addPhoneSetRecord(PhoneSets& sets, std::span<const std::uint8_t> field) {
  // Numbers run 1, 2, 3, so entry i is record i + 1, which phoneSetKey counts on.
  addPhoneField(sets.groups, field, ++sets.records);
}

void finishPhoneSets(TextIo& io, PhoneSets& sets, const PhoneSetRules& rules) {
  PhoneGroups& groups = sets.groups;
  finishPhoneGroups(io, groups);
  const PhoneGroup blank = findPhoneGroup(groups, "");
  sets.blank = blank.count;
  std::vector<std::uint32_t> excludedStarts;
  for (const PhoneKey& key : rules.excluded) {
    const PhoneGroup group = findPhoneGroup(groups, key.text());
    // A key no record has adds nothing, and the blank group is left to rules.blanks alone.
    if (group.count == 0 || (blank.count != 0 && group.start == blank.start)) continue;
    if (std::find(excludedStarts.begin(), excludedStarts.end(), group.start) !=
        excludedStarts.end()) {
      continue;
    }
    // A group is known by its start, so a key given twice counts its records once.
    excludedStarts.push_back(group.start);
    sets.excluded += group.count;
  }
  for (std::size_t start = 0; start < groups.order.size();) {
    // Most records have a number of their own.
    if (lastOfGroupAt(groups, start)) {
      ++start;
      continue;
    }
    const PhoneGroup group = phoneGroupAt(groups, start);
    start += group.count;
    // A record alone with its key shares no number.
    if (group.count < 2 || group.count < rules.fewest) continue;
    const bool isBlank = blank.count != 0 && group.start == blank.start;
    if ((isBlank && !rules.blanks) || std::find(excludedStarts.begin(), excludedStarts.end(),
                                                group.start) != excludedStarts.end()) {
      continue;
    }
    // A group keeps the order added, so its entry 0 is the lowest record number.
    const auto first = static_cast<std::int32_t>(phoneGroupEntry(groups, group, 0) + 1);
    sets.listed.push_back({group.start, static_cast<std::int32_t>(group.count), first, isBlank});
    sets.recordsListed += group.count;
    sets.pairsListed += pairsOf(group.count);
  }
  std::sort(sets.listed.begin(), sets.listed.end(), [](const PhoneSet& a, const PhoneSet& b) {
    return a.count != b.count ? a.count > b.count : a.first < b.first;
  });
}

std::string_view phoneSetKey(const PhoneSets& sets, const PhoneSet& set, PhoneKey& scratch) {
  if (set.blank) return {};
  // Every record of a set has its key, so the first one's field gives it.
  return phoneEntryKey(sets.groups, static_cast<std::size_t>(set.first) - 1, scratch);
}
