#pragma once

// The command line: no arguments (or `--` alone) is the run itself; --help (-h), --version
// (-V), --check and --groups (with its options and user file) answer and exit; `--` ends
// the options; anything else is refused with status 2 before anything is touched.
int kelpairCommandLine(int argc, char** argv, char** environment);
