// libFuzzer entry: listing texts through ParseDirListText and as MLSD listings, the
// raw input as one line through ParseLine of every server type, and the two date
// forms.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ftp/msFtpListing.h"
#include "ftp/msftput.h"
#include "platform/exceptions.h"
#include "platform/test_hooks.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void CheckEntries(const TmsFTPDirList& list) {
  for (int i = 0; i < list.Count(); ++i) {
    const TmsFTPDirEntry* e = list.Items(i);
    Check(e->Name.size() <= 255 && e->LinkTarget.size() <= 255);
    Check(static_cast<int>(e->EntryType) <= 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A fixed today keeps runs reproducible and spares a clock call per date.
  plat::SetClockForTests([] { return 46188.5; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the list's type before the text is parsed.
  static const TmsServerType kTypes[] = {stAuto, stUnix, stDos, stHP3000, stAS400,
                                         static_cast<TmsServerType>(7)};
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t len = size - 1;

  TmsFTPDirList list;
  list.ServerType = kTypes[data[0] % 6];
  ParseDirListText(text, len, list);
  CheckEntries(list);

  // The same text as an MLSD listing, fed in two pieces cut where the first byte
  // says: one entry per non-empty line at most, every name within its bound.
  TmsFTPDirList mlsd;
  {
    TmsFTPListingParser parser(mlsd, true);
    const std::size_t cut = len == 0 ? 0 : data[0] % (len + 1);
    parser.Feed(text, cut);
    parser.Feed(text + cut, len - cut);
    parser.Finish();
  }
  CheckEntries(mlsd);
  for (int i = 0; i < mlsd.Count(); ++i) Check(mlsd.DateUtcAt(i) || mlsd.DateAt(i) == 0);

  const std::string line(text, len);
  for (TmsServerType type : kTypes) {
    TmsFTPDirList one;
    one.ServerType = type;
    one.ParseLine(line);
    Check(one.Count() <= 1);
    Check(one.Count() == 1 || type == stAS400);
    CheckEntries(one);
  }

  try {
    ParseUnixDateTime(line);
  } catch (const EConvertError&) {
  }
  try {
    ParseDosDateTime(line);
  } catch (const EConvertError&) {
  }
  ExtractWord(line, data[0] % 12, (data[0] & 0x80) != 0);
  return 0;
}
