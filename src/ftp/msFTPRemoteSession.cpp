// TmsFTPClient as the job's TmsRemoteSession: each method is one of the client's
// own operations, so a job that talks through the session sends the very lines
// it sent when it called the client.
#include <cstdint>
#include <string>

#include "ftp/msFTP.h"
#include "ftp/msFtpTimes.h"

void TmsFTPClient::OpenSession() { Login(); }

void TmsFTPClient::CloseSession() {
  // A refused "QUIT" leaves the connection open; the session ends here anyway.
  try {
    Logout();
  } catch (...) {
    Disconnect();
    throw;
  }
}

void TmsFTPClient::DropSession() { Disconnect(); }

// Not after Disconnect either: the socket keeps its Connected flag, the handle goes.
bool TmsFTPClient::SessionUsable() const {
  return SocketHandle != ws::INVALID_SOCKET && Connected && !Closed;
}

void TmsFTPClient::CancelOperation() { Cancel(); }

void TmsFTPClient::ReadListing() { GetDirList(); }

int TmsFTPClient::ListedCount() const { return DirList->Count(); }

std::string_view TmsFTPClient::ListedName(int Index) const { return DirList->NameAt(Index); }

bool TmsFTPClient::ListedIsFile(int Index) const { return DirList->EntryTypeAt(Index) == etFile; }

bool TmsFTPClient::ListedNameCut(int Index) const { return DirList->NameCutAt(Index); }

int TmsFTPClient::ListedFileIndex(std::string_view Name) const { return DirList->IndexOfFile(Name); }

std::int64_t TmsFTPClient::ListedBytes(int Index) const {
  // HP3000 and AS400 listings count records or blocks, not bytes: no size then.
  const bool bytes =
      ListsWithMlsd() || DirList->ServerType == stUnix || DirList->ServerType == stDos;
  return bytes ? ListedFigure(Index) : -1;
}

std::int64_t TmsFTPClient::ListedFigure(int Index) const {
  // -1 also where the listing gave none.
  return Index >= 0 ? DirList->SizeAt(Index) : -1;
}

bool TmsFTPClient::ListedUtcTime(int Index, std::int64_t& Seconds) const {
  if (Index < 0 || !DirList->DateUtcAt(Index)) return false;
  Seconds = UtcSecondsOf(DirList->DateAt(Index));
  return true;
}

std::int64_t TmsFTPClient::RemoteSize(const std::string& Name) { return GetServerSize(Name); }

TmsExpectedSize TmsFTPClient::ExpectedSize(const std::string& Name) { return GetExpectedSize(Name); }

bool TmsFTPClient::RemoteTime(const std::string& Name, std::int64_t& Seconds) {
  return ParseFtpTimeValue(GetModTime(Name), Seconds);
}

bool TmsFTPClient::CanSetRemoteTime() const { return HasFeature("MFMT"); }

bool TmsFTPClient::SetRemoteTime(const std::string& Name, std::int64_t Seconds) {
  return SetModTime(Name, Seconds);
}

void TmsFTPClient::DeleteRemote(const std::string& Name) { DeleteFile(Name); }

void TmsFTPClient::RenameRemote(const std::string& From, const std::string& To) {
  RenameFile(From, To);
}

void TmsFTPClient::DataProgress(void* Sender, std::int32_t ByteCount) {
  if (OnDataTransferProgress) OnDataTransferProgress(Sender, ByteCount);
  if (!OnRemoteProgress) return;
  OnRemoteProgress(Sender, ProgressBytes(Sender, ByteCount));
}
