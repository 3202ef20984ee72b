// The class library's file-mask matcher (MatchesMask): "*", "?", sets with "!" and
// ranges, letters a to z compared without case. An invalid mask raises EMaskException
// "'%s' is an invalid mask at (%d)". The mask is compiled at every call.
#pragma once
#include <exception>
#include <memory>
#include <string>

bool MatchesMask(const std::string& name, const std::string& mask);

// One mask compiled once for many names, with MatchesMask's results and errors: the
// mask is compiled at the first Matches call, and an invalid mask raises its error
// at that call and every later one (so, as with MatchesMask, only when a name is
// actually tested against it).
class TCompiledMask {
 public:
  explicit TCompiledMask(std::string mask);
  ~TCompiledMask();
  TCompiledMask(TCompiledMask&&) noexcept;
  TCompiledMask& operator=(TCompiledMask&&) noexcept;
  bool Matches(const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
