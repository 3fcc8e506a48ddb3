/*
 * Hands the arguments and the process environment to kelpairCommandLine and returns its status.
 */
#include <unistd.h>

#include "run/command_line.h"

int main(int argc, char** argv) {
  return kelpairCommandLine(argc, argv, environ);
}
