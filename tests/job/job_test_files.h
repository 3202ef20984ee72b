// System-specific file set-up for the job tests (see job_test_files.cpp).
#pragma once
#include <string>

namespace jobtest {

// Windows: set the hidden / system attribute. Elsewhere: false.
bool MarkHidden(const std::string& path);
bool MarkSystem(const std::string& path);
// POSIX: make a named pipe. Windows: false.
bool MakeFifo(const std::string& path);

}  // namespace jobtest
