#include <unistd.h>

#include "run/entry.h"

int main() {
  return kelpairMain(environ, FaultSeam{});
}
