// TmsRemoteSession: what a job asks of a file server, whatever protocol it speaks.
// TmsFTPClient (FTP, FTPS) and TmsSftpClient (SFTP over SSH) implement it; the job
// holds one of them through this interface and never learns which commands or
// requests do the work. Protocol rules (replies, "REST", "SIZE", status codes,
// temporary names on the wire) stay in the implementations.
//
// Errors are the sockets' and the server's exception classes (EmsServerError and
// its kinds, EmsTimedOutError, EmsCanceledError, EWinsockError...), so the job's
// judgement of what may pass and what a person reads stays one for both protocols.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exceptions.h"

class TStream;

// What a finished download is held against: the size the server gives for the
// file (FTP "SIZE", SFTP "stat"), or, from a server that gives none, the size its
// listing gave where the listing's sizes are byte counts. `Bytes` -1: nothing to
// hold it against.
struct TmsExpectedSize {
  std::int64_t Bytes = -1;
  bool FromListing = false;
  // Where `Bytes` is the listing's exact count (ListedBytesExact): the listing's
  // exact last-modified time of the file, UTC seconds; -1 none. A protocol that
  // holds a file's facts before the transfer against those after it may take the
  // listing's for the ones before, and fetch again with its own when they differ.
  std::int64_t ListedTime = -1;
};

// Bytes moved so far by the transfer under way (64-bit).
using TmsRemoteProgressEvent = std::function<void(void* Sender, std::int64_t ByteCount)>;

class TmsRemoteSession {
 public:
  virtual ~TmsRemoteSession() = default;

  // --- the session ---
  // Connects to the host and port set on the component and logs in with the
  // settings given before (user, password or key, the protocol's own ones).
  virtual void OpenSession() = 0;
  // Leaves politely (bounded by the time-out); the connection is closed afterwards.
  virtual void CloseSession() = 0;
  // Closes the connection without a word to the server.
  virtual void DropSession() = 0;
  // Whether the connection can still carry a request.
  virtual bool SessionUsable() const = 0;
  // Ends the wait under way (the window's close request); the operation raises.
  virtual void CancelOperation() = 0;
  // What a failure of this session tells about the line: `Kind` is the error's
  // own retry kind; a protocol whose errors say more (a failure that ended the
  // session is a lost line, a refused key is final) judges it here.
  virtual TRetryKind FailureRetryKind(std::exception_ptr /*Failure*/, TRetryKind Kind) const {
    return Kind;
  }

  // --- folders and the listing of the current folder ---
  virtual void ChangeDir(const std::string& Dir) = 0;
  // Lists the current folder; the previous listing is replaced only on success.
  virtual void ReadListing() = 0;
  virtual int ListedCount() const = 0;
  // The entry's name, bytes as the server gave them.
  virtual std::string_view ListedName(int Index) const = 0;
  // A plain (regular) file: the only kind that transfers take.
  virtual bool ListedIsFile(int Index) const = 0;
  // The listing shortened the name (it is not the server's name).
  virtual bool ListedNameCut(int Index) const = 0;
  // The entry of the plain file of that exact name, -1 when there is none.
  virtual int ListedFileIndex(std::string_view Name) const = 0;
  // The entry's size in bytes where the listing gives one that is a byte count,
  // else -1.
  virtual std::int64_t ListedBytes(int Index) const = 0;
  // The size the listing shows for the entry, whatever it counts (bytes, records
  // or blocks), -1 when it shows none: for what a person sees (the gauge, the
  // plan), never for judging a transfer. A protocol whose listings give byte
  // counts only keeps ListedBytes.
  virtual std::int64_t ListedFigure(int Index) const { return ListedBytes(Index); }
  // Whether ListedBytes are the server's own exact byte counts of its files (FTP:
  // an MLSD listing's "size" facts; SFTP: the files' attributes), so that a
  // download may be judged by them and the server asked only on a mismatch.
  virtual bool ListedBytesExact() const { return false; }
  // The entry's exact last-modified time (seconds since 1970, UTC) when the
  // listing gives one; false otherwise (ask RemoteTime).
  virtual bool ListedUtcTime(int Index, std::int64_t& Seconds) const = 0;

  // --- facts of one file ---
  // The server's size of a file, -1 when it gives none.
  virtual std::int64_t RemoteSize(const std::string& Name) = 0;
  // What a download of Name will be judged by (RemoteSize, else the listing).
  virtual TmsExpectedSize ExpectedSize(const std::string& Name) = 0;
  // The server's last-modified time of a file (UTC seconds); false when it gives
  // none.
  virtual bool RemoteTime(const std::string& Name, std::int64_t& Seconds) = 0;
  // Whether SetRemoteTime can work on this server (FTP: "MFMT" listed).
  virtual bool CanSetRemoteTime() const = 0;
  // Sets a file's last-modified time; false when the server refused.
  virtual bool SetRemoteTime(const std::string& Name, std::int64_t Seconds) = 0;

  // --- changes ---
  virtual void DeleteRemote(const std::string& Name) = 0;
  // Renames From to To, replacing an existing To (the caller removes nothing
  // first; an implementation that must remove To does so only once From is whole).
  virtual void RenameRemote(const std::string& From, const std::string& To) = 0;

  // --- transfers; each returns only once the transfer is judged whole ---
  // The remote file from Offset on into Stream (standing at Offset), then the
  // whole stream's bytes held against Expected (asked again on a mismatch, so a
  // file that changed meanwhile still counts); a short count raises an error
  // whose retry kind is transient.
  virtual void Retrieve(const std::string& RemoteName, TStream* Stream, std::int64_t Offset,
                        const TmsExpectedSize& Expected) = 0;
  // Into a local file: a hidden temporary file beside LocalName, renamed onto it
  // only once judged whole; a failure leaves nothing behind.
  virtual void Retrieve(const std::string& RemoteName, const std::string& LocalName,
                        const TmsExpectedSize& Expected) = 0;
  // The local file into RemoteName (from Offset on, onto the bytes the server
  // holds, when Offset > 0); fails unless the server's size afterwards is the
  // local file's size, and when the local file changed meanwhile.
  virtual void Store(const std::string& LocalName, const std::string& RemoteName,
                     std::int64_t Offset = 0) = 0;
  // The last Retrieve or Store with an Offset > 0 failed because the server cannot
  // start there (nothing moved): the caller may start again from 0.
  virtual bool ResumeRefused() const = 0;
  // After a Store that failed: whether the server may hold RemoteName from it
  // (created, emptied or partly written). False when the failure came before the
  // server was asked to write the file, or when it refused the transfer outright.
  virtual bool StoreTouchedName() const = 0;

  // --- the server's digest of a file (key Verify) ---
  // The digest the server offers for its files, as a person reads it ("SHA-256 by
  // HASH", "MD5 by XMD5", "SHA-1 by check-file"); empty when it offers none. The
  // protocol chooses the strongest one offered. The first call of a session may
  // ask the server what it offers (nothing that a job without Verify would send).
  virtual std::string OfferedDigest() = 0;
  // Holds every byte of Local (from its start to its end) against the server's
  // digest of RemoteName, in the digest OfferedDigest names. Returns true when
  // they match; false, with Why saying so, when there is nothing to hold them
  // against (no digest offered, or none given for this file); raises
  // EmsDigestMismatchError when they differ. Local stands at its end afterwards.
  virtual bool VerifyFile(const std::string& RemoteName, TStream& Local, std::string& Why) = 0;

  // Set by a caller whose next request after the step it starts now (a download's
  // expected size, an upload) is a transfer: a protocol may then prepare that
  // transfer in the same write as a request of this step. Taken (and cleared) by
  // the step; nothing else reads it.
  bool TransferFollows = false;

  // Progress of the transfer under way.
  TmsRemoteProgressEvent OnRemoteProgress;
  // A note for the job's trace of something the session decided on its own (an
  // entry of a listing left out); empty: nobody listens.
  std::function<void(const std::string&)> OnSessionNote;
};
