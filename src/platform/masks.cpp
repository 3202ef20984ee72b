// The class library's file-mask matcher.
//
// A mask is compiled into a row of elements (one character, any character, a set,
// the end of the name); "*" makes the next element floating, which lets it skip
// ahead in the name. The mask is compiled afresh at every call, so an invalid mask
// only raises when a name is actually tested against it.
#include "platform/masks.h"

#include <cstdio>
#include <set>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/exceptions.h"

namespace {

constexpr int kMaxFloatingElements = 30;

// Only the letters a to z change case; accented letters compare exactly.
unsigned char UpCase(unsigned char c) {
  return static_cast<unsigned char>(plat::AsciiUpper(static_cast<char>(c)));
}

enum class Kind { Literal, AnyChar, Set, End };

struct Element {
  Kind kind = Kind::Literal;
  bool floating = false;
  unsigned char literal = 0;  // upper-cased
  bool invert = false;
  bool members[256] = {};     // upper-cased members of a set

  // `c` is -1 for the end of the name.
  bool Accepts(int c) const {
    if (kind == Kind::End) return c < 0;
    if (c < 0) return false;
    const unsigned char u = UpCase(static_cast<unsigned char>(c));
    switch (kind) {
      case Kind::Literal: return u == literal;
      case Kind::AnyChar: return true;
      case Kind::Set: return members[u] != invert;
      default: return false;
    }
  }
};

[[noreturn]] void InvalidMask(const std::string& mask, std::size_t pos1) {
  char num[32];
  std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(pos1));
  throw EMaskException("'" + mask + "' is an invalid mask at (" + num + ")");
}

std::vector<Element> Compile(const std::string& mask) {
  std::vector<Element> out;
  bool pending_float = false;
  int floating_count = 0;
  // Adds an element; `pos1` is where the character that made it stands (from 1).
  auto add = [&](Element e, std::size_t pos1) {
    e.floating = pending_float;
    pending_float = false;
    if (e.floating && ++floating_count > kMaxFloatingElements) InvalidMask(mask, pos1);
    out.push_back(e);
  };

  std::size_t i = 0;
  const std::size_t n = mask.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(mask[i]);
    if (c == '*') {
      pending_float = true;
      ++i;
    } else if (c == '?') {
      // A "?" right behind a "*" asks for no character: the "*" covers it.
      if (!pending_float) {
        Element e;
        e.kind = Kind::AnyChar;
        add(e, i + 1);
      }
      ++i;
    } else if (c == '[') {
      const std::size_t start = i;
      Element e;
      e.kind = Kind::Set;
      ++i;
      if (i < n && mask[i] == '!') {
        e.invert = true;
        ++i;
      }
      // Members are single characters or ranges "x-y"; a "-" that does not
      // follow a member (one that a range has not used up) is an error.
      bool any_member = false;
      bool closed = false;
      while (i < n) {
        const unsigned char m = static_cast<unsigned char>(mask[i]);
        if (m == ']') {
          closed = true;
          break;
        }
        if (m == '-') InvalidMask(mask, i + 1);
        any_member = true;
        if (i + 1 < n && mask[i + 1] == '-') {
          if (i + 2 >= n) InvalidMask(mask, n + 1);
          if (mask[i + 2] == ']') InvalidMask(mask, i + 3);
          const unsigned lo = UpCase(m);
          const unsigned hi = UpCase(static_cast<unsigned char>(mask[i + 2]));
          for (unsigned v = lo; v <= hi; ++v) e.members[v] = true;
          i += 3;
        } else {
          e.members[UpCase(m)] = true;
          ++i;
        }
      }
      if (!closed) InvalidMask(mask, n + 1);
      if (!any_member) InvalidMask(mask, i + 1);
      add(e, start + 1);
      ++i;  // past "]"
    } else {
      Element e;
      e.kind = Kind::Literal;
      e.literal = UpCase(c);
      add(e, i + 1);
      ++i;
    }
  }
  Element end;
  end.kind = Kind::End;
  add(end, n + 1);
  return out;
}

class Matcher {
 public:
  Matcher(const std::vector<Element>& elems, const std::string& name)
      : elems_(elems), name_(name) {}

  // Elements from `i` on, name from `pos` on. A floating element tries each
  // character it accepts, first to last (the retry points); what failed once from
  // a given element and position fails again, so such states are not walked twice.
  bool Run(std::size_t i, std::size_t pos) {
    while (i < elems_.size()) {
      const Element& e = elems_[i];
      if (e.floating) {
        if (e.kind == Kind::End) return true;  // skips to the end of the name
        if (failed_.count({i, pos})) return false;
        for (std::size_t q = pos; q < name_.size(); ++q) {
          if (e.Accepts(static_cast<unsigned char>(name_[q])) && Run(i + 1, q + 1)) return true;
        }
        failed_.insert({i, pos});
        return false;
      }
      const int c = pos < name_.size() ? static_cast<unsigned char>(name_[pos]) : -1;
      if (!e.Accepts(c)) return false;
      ++i;
      ++pos;
    }
    return true;
  }

 private:
  const std::vector<Element>& elems_;
  const std::string& name_;
  std::set<std::pair<std::size_t, std::size_t>> failed_;
};

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  const std::vector<Element> elems = Compile(mask);
  Matcher m(elems, name);
  return m.Run(0, 0);
}

struct TCompiledMask::Impl {
  std::string mask;
  bool compiled = false;
  std::vector<Element> elems;
  std::exception_ptr error;
};

TCompiledMask::TCompiledMask(std::string mask) : impl_(new Impl) { impl_->mask = std::move(mask); }
TCompiledMask::~TCompiledMask() = default;
TCompiledMask::TCompiledMask(TCompiledMask&&) noexcept = default;
TCompiledMask& TCompiledMask::operator=(TCompiledMask&&) noexcept = default;

bool TCompiledMask::Matches(const std::string& name) const {
  if (!impl_->compiled) {
    impl_->compiled = true;
    try {
      impl_->elems = Compile(impl_->mask);
    } catch (...) {
      impl_->error = std::current_exception();
    }
  }
  if (impl_->error) std::rethrow_exception(impl_->error);
  Matcher m(impl_->elems, name);
  return m.Run(0, 0);
}
