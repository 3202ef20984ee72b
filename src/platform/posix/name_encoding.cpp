// POSIX names are bytes: nothing to convert.
#include "../name_encoding.h"

namespace plat {

std::string SystemToUtf8(const std::string& text) { return text; }

std::string SystemPathForCRuntime(const std::string& path) { return path; }

}  // namespace plat
