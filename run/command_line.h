#pragma once

// The command line: no arguments is the run itself; --help, --version and --check answer
// and exit; anything else is refused with status 2 before anything is touched.
int kelpairCommandLine(int argc, char** argv, char** environment);
