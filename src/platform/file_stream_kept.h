// Internal to the platform layer: what both TFileStream backends keep of their
// file, so that the Position() and Size() asked after every block of a transfer
// cost no system call. The backends report what they did; -1 means "not known,
// ask the system".
#pragma once
#include <cstdint>

#include "streams.h"

namespace plat::detail {

struct KeptFilePosition {
  bool readOnly = false;   // only then is the size kept: nothing of ours changes it
  std::int64_t pos = 0;    // a fresh descriptor or handle starts at 0
  std::int64_t size = -1;

  // A failing read: the system's offset is not sure any more.
  void Lost() { pos = -1; }
  void Advanced(std::int64_t done) {  // after a read or write of `done` bytes
    if (pos >= 0) pos += done;
  }
  // A short read is the end of the file as it is now: a file that another program
  // changed meanwhile gets its size asked again, so the caller's end-of-stream
  // test compares with the truth.
  void Read(std::int64_t asked, std::int64_t done) {
    Advanced(done);
    if (done < asked) size = -1;
  }
  // Position() (a Seek of 0 from the current offset) answered from what is kept.
  bool Tell(TSeekOrigin origin, std::int64_t offset, std::int64_t& at) const {
    if (origin != TSeekOrigin::soCurrent || offset != 0 || pos < 0) return false;
    at = pos;
    return true;
  }
  // The system's answer to a seek, -1 when it failed; returned as Seek's result.
  std::int64_t Sought(std::int64_t result) {
    pos = result < 0 ? -1 : result;
    return pos;
  }
  bool KnownSize(std::int64_t& out) const {
    if (!readOnly || size < 0) return false;
    out = size;
    return true;
  }
  // The system's answer to a size request, -1 when it failed; returned as Size's result.
  std::int64_t SizeAsked(std::int64_t result) {
    if (readOnly && result >= 0) size = result;
    return result;
  }
};

}  // namespace plat::detail
