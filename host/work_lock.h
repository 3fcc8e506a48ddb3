#pragma once

#include <string>

// One run per work directory: the run holds an exclusive lock on the directory itself (no
// file of its own appears there) until the process ends.
enum class WorkLock { Taken, HeldByAnother, NotAvailable };

// Takes the lock on the working directory without waiting; `fd` holds it until closed.
// NotAvailable: the directory cannot be opened or locked at all (the run then goes on as
// it would have without it).
WorkLock lockWorkDirectory(int& fd);

// The working directory as the host names it, for telling the user which one is in use.
std::string workDirectoryName();
