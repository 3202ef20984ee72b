// The process-wide choice of name encoding: see name_encoding.h.
#include "name_encoding.h"

namespace plat {
namespace {

bool utf8_names = false;

}  // namespace

void SetUtf8FileNames(bool on) { utf8_names = on; }

bool Utf8FileNames() { return utf8_names; }

}  // namespace plat
