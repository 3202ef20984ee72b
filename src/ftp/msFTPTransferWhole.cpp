// TmsFTPClient: the one rule for whether a download is whole -- the size it is
// held against (the server's "SIZE", else the listing's byte count) and the
// judgement of the bytes received.
#include <cstdint>
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpListing.h"
#include "net/msutils.h"
#include "platform/exceptions.h"

void TmsFTPClient::SendType(bool Binary) {
  // A mode the server accepted on this connection stays until another is asked.
  if (TypeWhenChanged && TypeInForce_ == (Binary ? 'I' : 'A')) return;
  SendLine(Binary ? "TYPE I" : "TYPE A");
  ExpectClass(2);
  TypeInForce_ = Binary ? 'I' : 'A';
}

std::int64_t TmsFTPClient::GetServerSize(const std::string& Name) {
  std::int64_t size = GetFileSize(Name);
  // Servers such as pyftpdlib refuse "SIZE" in ASCII mode (the mode of the listing
  // before), where a byte count would not be the count a binary transfer moves.
  if (size < 0 && TransferType == ttBinary && TypeInForce_ != 'I') {
    SendType(true);
    size = GetFileSize(Name);
  }
  return size;
}

TmsExpectedSize TmsFTPClient::GetExpectedSize(const std::string& Name) {
  TmsExpectedSize expected;
  AnnounceWithNextSize_ = TakeTransferFollows();
  const std::int64_t size = GetServerSize(Name);
  AnnounceWithNextSize_ = false;
  if (size >= 0) {
    expected.Bytes = size;
    return expected;
  }
  const std::int64_t listed = ListedByteCount(*DirList, Name, ListsWithMlsd());
  if (listed > 0) {
    expected.Bytes = listed;
    expected.FromListing = true;
  }
  return expected;
}

std::int64_t TmsFTPClient::ListedByteCount(const TmsFTPDirList& List, const std::string& Name,
                                           bool SizesAreBytes) const {
  // HP3000 and AS400 layouts count records or blocks, not bytes; an MLSD "size"
  // fact is a byte count whatever the server's layout.
  if (!SizesAreBytes && List.ServerType != stUnix && List.ServerType != stDos) return -1;
  const int i = List.IndexOfFile(Name);
  return i >= 0 ? List.SizeAt(i) : -1;
}

std::int64_t TmsFTPClient::ListedByteCountNow(const std::string& Name) {
  CheckCommandArgument(Name);
  TmsFTPDirList fresh;
  fresh.ServerType = DirList->ServerType;
  TmsFTPListingParser parser(fresh);
  TListingSink sink(parser);
  try {
    ListInto("LIST " + Name, &sink);
    parser.Finish();
  } catch (const EmsCanceledError&) {
    throw;
  } catch (const Exception& e) {
    // A lost line stays a lost line; a refusal or a listing past its bound only
    // means that no size is to be had this way.
    if (e.Retry == rkLineLost) throw;
    return -1;
  }
  const std::int64_t size = ListedByteCount(fresh, Name);
  return size > 0 ? size : -1;
}

void TmsFTPClient::JudgeDownload(const std::string& RemoteName, const TmsExpectedSize& Expected,
                                 std::int64_t Received) {
  // In ASCII mode the bytes received need not come to the server's count.
  if (TransferType != ttBinary) return;
  // Asked again the way the expected size was had: "SIZE", or a fresh listing.
  const std::string shortfall = DownloadShortfall(RemoteName, Expected.Bytes, Received, [&] {
    return Expected.FromListing ? ListedByteCountNow(RemoteName) : AskSize(RemoteName);
  });
  if (!shortfall.empty()) throw EmsTransferSizeError(shortfall);
}
