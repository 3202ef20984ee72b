// The class library's file-mask matcher (MatchesMask): "*", "?", sets with "!" and
// ranges, letters a to z compared without case. An invalid mask raises EMaskException
// "'%s' is an invalid mask at (%d)". The mask is compiled at every call.
#pragma once
#include <string>

bool MatchesMask(const std::string& name, const std::string& mask);
