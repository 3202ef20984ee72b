// libFuzzer entry: the MLSD reader alone, its input cut into pieces where the
// input's own bytes say (a CR LF split between pieces, a line across many), with
// the bounds every entry keeps and the overflow that, once raised, stays.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/msFtpListing.h"
#include "platform/test_hooks.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  plat::SetClockForTests([] { return 46188.5; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes: the size of each piece (1 to 256) and the server type.
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  const char* text = reinterpret_cast<const char*>(data + 2);
  const std::size_t len = size - 2;
  TmsFTPDirList list;
  list.ServerType = static_cast<TmsServerType>(data[1] % 5);
  TmsFTPListingParser parser(list, true);
  bool overflowed = false;
  try {
    for (std::size_t at = 0; at < len; at += piece)
      parser.Feed(text + at, len - at < piece ? len - at : piece);
    parser.Finish();
  } catch (const EmsListingTooLarge&) {
    overflowed = true;
  }
  Check(overflowed == parser.Overflowed());
  // One entry per CR LF line at most, plus the last line without an end.
  std::size_t lines = 1;
  for (std::size_t i = 0; i + 1 < len; ++i)
    if (text[i] == '\r' && text[i + 1] == '\n') ++lines;
  Check(static_cast<std::size_t>(list.Count()) <= lines);
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    Check(e->Name.size() <= 255 && e->LinkTarget.size() <= 255);
    Check(static_cast<int>(e->EntryType) <= 3);
    Check(list.DateUtcAt(i) || list.DateAt(i) == 0);
  }
  return 0;
}
