#pragma once

#include <string>
#include <string_view>

// kelpair --check: what a run would read and write, and the failure it would meet, as
// "label: value" lines on standard output, changing nothing on disk. Returns 0 when a
// run would find its files, 1 when not.
int runCheck(char** environment);
