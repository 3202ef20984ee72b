// A session seen through the job trace: each operation noted before it runs (with
// what it gave, where that tells something), for protocols whose own lines the
// trace cannot show (SFTP's requests are binary). Forwards everything else.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/msRemoteSession.h"

// Keeps no session state of its own, so calls through this object and calls made directly on the
// wrapped session, as TrySftpLogin makes for the set-up, act on the same session. A virtual method
// with a default body that is added to TmsRemoteSession needs a forward here too, or the base's
// default would answer instead of the wrapped session.
class TZELTTracedSession : public TmsRemoteSession {
 public:
  using TNote = std::function<void(const std::string&)>;
  // `Inner` outlives this object; its progress reaches this one's OnRemoteProgress.
  TZELTTracedSession(TmsRemoteSession& Inner, TNote Note);
  ~TZELTTracedSession() override;

  void OpenSession() override;
  void CloseSession() override;
  void DropSession() override;
  bool SessionUsable() const override { return inner_.SessionUsable(); }
  void CancelOperation() override { inner_.CancelOperation(); }
  // The wrapped session judges failures, since they arise in its protocol.
  TRetryKind FailureRetryKind(std::exception_ptr Failure, TRetryKind Kind) const override {
    return inner_.FailureRetryKind(Failure, Kind);
  }
  void ChangeDir(const std::string& Dir) override;
  void ReadListing() override;
  int ListedCount() const override { return inner_.ListedCount(); }
  // Indexes pass through unchanged, so one from ListedFileIndex fits the other Listed calls. The
  // view is the wrapped session's own and lasts only as long as that session keeps the text.
  std::string_view ListedName(int Index) const override { return inner_.ListedName(Index); }
  bool ListedIsFile(int Index) const override { return inner_.ListedIsFile(Index); }
  bool ListedNameCut(int Index) const override { return inner_.ListedNameCut(Index); }
  int ListedFileIndex(std::string_view Name) const override { return inner_.ListedFileIndex(Name); }
  std::int64_t ListedBytes(int Index) const override { return inner_.ListedBytes(Index); }
  bool ListedBytesExact() const override { return inner_.ListedBytesExact(); }
  std::int64_t ListedFigure(int Index) const override { return inner_.ListedFigure(Index); }
  bool ListedUtcTime(int Index, std::int64_t& Seconds) const override {
    return inner_.ListedUtcTime(Index, Seconds);
  }
  std::int64_t RemoteSize(const std::string& Name) override;
  TmsExpectedSize ExpectedSize(const std::string& Name) override;
  bool RemoteTime(const std::string& Name, std::int64_t& Seconds) override;
  bool CanSetRemoteTime() const override { return inner_.CanSetRemoteTime(); }
  bool SetRemoteTime(const std::string& Name, std::int64_t Seconds) override;
  void DeleteRemote(const std::string& Name) override;
  void RenameRemote(const std::string& From, const std::string& To) override;
  void Retrieve(const std::string& RemoteName, TStream* Stream, std::int64_t Offset,
                const TmsExpectedSize& Expected) override;
  // Each overload forwards to its counterpart, so a download is noted once by this class whichever
  // form is called.
  void Retrieve(const std::string& RemoteName, const std::string& LocalName,
                const TmsExpectedSize& Expected) override;
  void Store(const std::string& LocalName, const std::string& RemoteName,
             std::int64_t Offset = 0) override;
  bool ResumeRefused() const override { return inner_.ResumeRefused(); }
  bool StoreTouchedName() const override { return inner_.StoreTouchedName(); }
  std::string OfferedDigest() override;
  bool VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) override;

 private:
  // Not owned: the destructor clears its hooks but never deletes it.
  TmsRemoteSession& inner_;
  // Must hold a callable, as it is called without a check and an empty std::function throws.
  TNote note_;
};
