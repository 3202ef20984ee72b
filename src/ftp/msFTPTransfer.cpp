// TmsFTPClient: data transfers (passive and active), the PASV reply, Store,
// Retrieve and the listing.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "ftp/msFTP.h"
#include "ftp/msFtpListing.h"
#include "net/Mswsock.h"
#include "net/msTlsErrors.h"
#include "net/msUploadCheck.h"
#include "net/msutils.h"
#include "net/msutils_words.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/pumping_wait.h"
#include "platform/temp_files.h"

namespace {

// Period of the timer that hands a Cancel of the client on to the data socket.
constexpr std::uint32_t kCancelWatchMs = 200;

// Runs the end of a transfer when its scope is left, on every path. An error of
// that clean-up reaches the caller when the transfer itself went well; while an
// error of the transfer is on its way out, that error goes on and the clean-up's
// own is dropped (it must not hide what brought us there).
template <typename Cleanup>
class TransferEnd {
 public:
  explicit TransferEnd(Cleanup cleanup)
      : cleanup_(std::move(cleanup)), unwinding_(std::uncaught_exceptions()) {}
  ~TransferEnd() noexcept(false) {
    if (std::uncaught_exceptions() > unwinding_) {
      try {
        cleanup_();
      } catch (...) {
      }
    } else {
      cleanup_();
    }
  }
  TransferEnd(const TransferEnd&) = delete;
  TransferEnd& operator=(const TransferEnd&) = delete;

 private:
  Cleanup cleanup_;
  int unwinding_;
};

}  // namespace

// ---------------------------------------------------------------- PASV reply

bool TmsFTPClient::ParsePasvReply(const std::string& Reply, std::string& HostText,
                                  std::uint16_t& DataPort) {
  std::size_t open = Reply.find('(');
  std::size_t close = Reply.find(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  std::string text = Reply.substr(open + 1, close - open - 1);
  if (text.empty()) return false;

  int n[6];
  for (int i = 0; i < 6; ++i) {
    std::string field;
    if (i < 5) {
      std::size_t comma = text.find(',');
      if (comma == std::string::npos) return false;
      field = text.substr(0, comma);
      text.erase(0, comma + 1);
    } else {
      field = text;
    }
    if (!TryStrToIntStrict(field, n[i]) || n[i] == -1) return false;
  }
  HostText = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) +
             "." + std::to_string(n[3]);
  DataPort = static_cast<std::uint16_t>(static_cast<std::int64_t>(n[4]) * 256 + n[5]);
  return true;
}

// ---------------------------------------------------------------- common parts

void TmsFTPClient::TransferData(const std::string& Command, TStream* Stream,
                                std::int64_t Offset, bool IsUpload) {
  DataError_ = nullptr;
  EarlyFinal_ = false;
  TransferCommandSent_ = false;
  TransferRefused_ = false;
  if (PassiveMode)
    PassiveTransfer(Command, Stream, Offset, IsUpload);
  else
    ActiveTransfer(Command, Stream, Offset, IsUpload);
}

void TmsFTPClient::ExpectTransferStart() {
  TransferCommandSent_ = true;
  const int code = ReadReply();
  if (code / 100 == 1) return;
  // A reply of its own on a line that still stands: the server started nothing.
  // A line that ended instead leaves it open what the server did.
  if (code >= 400 && code < 600 && !Closed && Connected) TransferRefused_ = true;
  RaiseReplyError();
}

void TmsFTPClient::EndOfData(TmsSocket* Data, bool IsUpload) {
  // In stream mode the data ends where its sender closes the connection, so a
  // transfer is whole only when that close was an orderly one.
  if (IsUpload) {
    // Our close is the server's end of file. Its own close then says that it has
    // read up to there; until it comes the bytes may still lie in buffers that a
    // reset would throw away. Bounded by the control connection's time-out.
    Data->FinishSending(TimeOut());
  } else {
    // The server closed; a reset there (which some systems let recv report as a
    // plain end) means that data was lost.
    Data->CheckPeerClose();
  }
}

void TmsFTPClient::MoveData(TmsSocket* Data, TStream* Stream, std::int64_t Offset,
                            bool IsUpload) {
  DataTlsUp_ = false;
  DataResumed_ = false;
  try {
    if (DataTls_) StartDataTls(Data);
    if (IsUpload)
      Data->SendStream(Stream, Offset);
    else
      Data->ReceiveStream(Stream, -1, Offset);
    EndOfData(Data, IsUpload);
  } catch (...) {
    // Kept, not dropped: the caller reads the final reply first (so the control
    // connection stays in step) and then raises it. Lost data is never a success.
    DataError_ = std::current_exception();
  }
  KeepDataSession(Data);
  Data->Disconnect();
}

void TmsFTPClient::ReportDataConnection(const TmsInetAddress& Address, std::uint16_t Port,
                                        std::int64_t Moved) {
  if (DataConnected && OnDataConnection)
    OnDataConnection(this, Address.Text(), Port, Moved > 0 ? Moved : 0);
}

void TmsFTPClient::StartDataTls(TmsSocket* Data) {
  // Servers that require session reuse tie the data connection to the control
  // connection's login this way.
  Data->StartTls(TlsOptions(), DataSessions_.Next(*this));
  DataTlsUp_ = true;
  DataResumed_ = Data->TlsResumed();
}

void TmsFTPClient::KeepDataSession(TmsSocket* Data) { DataSessions_.Collect(*Data); }

bool TmsFTPClient::RefusedForReuse() {
  if (!DataTlsUp_ || DataResumed_) return false;
  // vsftpd: "522 SSL connection failed: session reuse required"; others refuse
  // with 425 ("Unable to build data connection: Operation not permitted").
  const int code = GetReplyCode(LastReply);
  return code == 522 || code == 425;
}

void TmsFTPClient::RaiseDataError() {
  std::exception_ptr e = DataError_;
  DataError_ = nullptr;
  if (e) std::rethrow_exception(e);
}

void TmsFTPClient::FinishTransfer() {
  if (EarlyFinal_) {
    // The final reply came while active mode still waited for the connection; it
    // was read (and found class 2) there.
    EarlyFinal_ = false;
  } else {
    try {
      ExpectClass(2);
    } catch (const EmsServerError&) {
      // A data connection whose TLS session never came up (a refused certificate,
      // plain text where records should be) is the cause; the server's refusal
      // that follows it only says that the data did not move.
      if (DataSessionRefused()) RaiseDataError();
      if (RefusedForReuse()) {
        DataError_ = nullptr;
        throw EmsTlsReuseRefused(LastReply);
      }
      throw;
    }
  }
  RaiseDataError();
}

bool TmsFTPClient::DataSessionRefused() const {
  if (!DataError_) return false;
  try {
    std::rethrow_exception(DataError_);
  } catch (const EmsTlsError& e) {
    return e.Failure == tfCertificate || e.Failure == tfHandshake;
  } catch (...) {
    return false;
  }
}

void TmsFTPClient::StartCancelWatch(TmsSocket* Data) {
  StopCancelWatch();
  // Data that stop coming are waited for as long as a reply on the control
  // connection, not for the data socket's own 60 s: the transfer's end (and its
  // final reply) is due within the client's TimeOut.
  Data->SetTimeOut(TimeOut());
  Watched_ = Data;
  WatchWindow_ = plat::AllocateHWnd(
      [this](plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        if (msg != plat::WM_TIMER) return plat::DefWindowProc(wnd, msg, wp, lp);
        if (Canceled && Watched_ && !Watched_->Canceled) Watched_->Cancel();
        return plat::LResult(0);
      });
  if (WatchWindow_) plat::SetTimer(WatchWindow_, 1, kCancelWatchMs);
}

void TmsFTPClient::StopCancelWatch() {
  if (WatchWindow_) {
    plat::KillTimer(WatchWindow_, 1);
    plat::RecycleHWnd(WatchWindow_);
  }
  WatchWindow_ = 0;
  Watched_ = nullptr;
}

// ---------------------------------------------------------------- passive

void TmsFTPClient::PassiveTransfer(const std::string& Command, TStream* Stream,
                                   std::int64_t Offset, bool IsUpload) {
  if (OnDataTransferStart) OnDataTransferStart(this);
  DataConnected = false;

  auto data = std::make_unique<TmsClientSocket>(this);
  data->OnTransferProgress = [this](void* Sender, std::int32_t, std::int32_t ByteCount,
                                    std::int32_t) {
    DataProgress(Sender, ByteCount);
  };
  data->OnConnected = [this](void*) { DataConnected = true; };
  TransferEnd end([&] {
    StopCancelWatch();
    data->Disconnect();
    ReportDataConnection(data->RemoteInet, data->RemotePort,
                         data->StreamPosition - Offset);
    data.reset();
    if (OnDataTransferTerminate) OnDataTransferTerminate(this);
  });

  const std::uint16_t data_port = AnnouncePassive();
  // The data connection goes to the host we already talk to (the proxy when one is
  // set), never to the address the reply names.
  data->SetHost(RemoteInet.HostText());
  data->Port = static_cast<std::int16_t>(data_port);
  StartCancelWatch(data.get());
  data->Connect();
  // Connect has fired OnConnected; a handler that ran meanwhile may have canceled.
  const bool connected = TmsDeadline::After(TimeOut()).PumpUntil([&] {
    if (Canceled) throw EmsCanceledError();
    return DataConnected;
  });
  if (!connected) throw EmsTimedOutError();
  if (Offset > 0) SendRest(Offset);
  SendLine(Command);
  ExpectTransferStart();
  MoveData(data.get(), Stream, Offset, IsUpload);
}

// ---------------------------------------------------------------- active

bool TmsFTPClient::ControlReplyWaiting() { return Closed || BytesWaiting(); }

bool TmsFTPClient::WaitForServerConnection(const TmsListenerSocketBase& Listener) {
  // Bounded by TimeOut, ended by Cancel, and by a final reply that the server
  // sends instead of connecting (for example 425).
  const bool ended = TmsDeadline::After(TimeOut()).PumpUntil(
      [&] {
        if (DataConnected) return true;
        if (Canceled) throw EmsCanceledError();
        // The server is done, and the one connection it made was reset before we
        // could take it: nothing more will come.
        if (EarlyFinal_ && Listener.AcceptError != 0) return true;
        if (!EarlyFinal_ && ControlReplyWaiting()) {
          // Class 2 means the server has already moved the data (its connection
          // waits in the listener's queue): keep waiting for it, the reply is used
          // later.
          if (ReadReply() / 100 != 2) RaiseReplyError();
          EarlyFinal_ = true;
        }
        return false;
      },
      100);
  if (!ended) throw EmsTimedOutError();
  return DataConnected;
}

void TmsFTPClient::ActiveTransfer(const std::string& Command, TStream* Stream,
                                  std::int64_t Offset, bool IsUpload) {
  DataConnected = false;
  if (OnDataTransferStart) OnDataTransferStart(this);

  auto listener = std::make_unique<TmsSimpleListenerSocket>(this);
  listener->ServerSocket->OnTransferProgress = [this](void* Sender, std::int32_t,
                                                      std::int32_t ByteCount, std::int32_t) {
    DataProgress(Sender, ByteCount);
  };
  listener->Port = 0;
  listener->ServerSocketTimeOut = TimeOut();
  listener->SleepDelay = SleepDelay;
  // The peer is noted when its connection is accepted: a later connection that
  // the listener closes at once would overwrite the listener's own record.
  TmsInetAddress data_peer;
  std::uint16_t data_port = 0;
  TmsSimpleListenerSocket* accepting = listener.get();
  listener->OnSLSConnectionRequested = [this, accepting, &data_peer, &data_port](void*) {
    DataConnected = true;
    data_peer = accepting->PeerInet;
    data_port = accepting->PeerPort;
  };
  // Only the server we talk to may open the data connection; any other peer is
  // closed and the listener goes on waiting.
  const TmsInetAddress peer = RemoteInet;
  listener->OnAcceptFilter = [peer](const TmsInetAddress& address) { return address == peer; };
  // Over IPv6 the listener is an IPv6 one (any address, as the IPv4 one).
  if (peer.IsV6()) listener->BindInet = TmsInetAddress::V6Any();
  bool listening = false;
  TransferEnd end([&] {
    StopCancelWatch();
    listener->ServerSocket->Disconnect();
    if (listening) {
      try {
        listener->StopListening();
      } catch (...) {
        // The clean-up must not hide the error that brought us here.
      }
    }
    ReportDataConnection(data_peer, data_port, listener->ServerSocket->StreamPosition - Offset);
    listener.reset();
    if (OnDataTransferTerminate) OnDataTransferTerminate(this);
  });

  listener->Listen();
  listening = true;

  AnnounceActive(*listener);
  if (Offset > 0) SendRest(Offset);
  SendLine(Command);
  ExpectTransferStart();
  StartCancelWatch(listener->ServerSocket);
  if (WaitForServerConnection(*listener))
    MoveData(listener->ServerSocket, Stream, Offset, IsUpload);
  else  // kept like any failure of the data phase: the final reply is read already
    DataError_ = std::make_exception_ptr(
        EWinsockError(TmsWinsock::ErrorText(listener->AcceptError)));
  listening = false;
  listener->StopListening();
}

// ---------------------------------------------------------------- operations

void TmsFTPClient::Store(const std::string& LocalName, const std::string& RemoteName,
                         std::int64_t Offset) {
  StoreTouched_ = false;
  TransferCommandSent_ = false;
  try {
    StoreFrom(LocalName, RemoteName, Offset);
  } catch (...) {
    // What a failed upload may have left under the name: the server had it from
    // the moment the command went out, unless the command was refused at once.
    StoreTouched_ = TransferCommandSent_ && !TransferRefused_;
    throw;
  }
}

void TmsFTPClient::StoreFrom(const std::string& LocalName, const std::string& RemoteName,
                             std::int64_t Offset) {
  // Taken on every path, so that it never reaches another step.
  const bool announce_next = TakeTransferFollows();
  CheckCommandArgument(RemoteName);
  RestRefused = false;
  if (RemoteName == KnownSizeName_) ForgetKnownSize();
  // Others may read the file while it goes out, nobody may change it (Windows
  // enforces that; other systems do not, hence the stamps below).
  TFileStream file(LocalName, fmOpenRead | fmShareDenyWrite);
  plat::FileStamp opened;
  if (!file.Stamp(opened)) throw EFOpenError("Cannot open file " + LocalName);
  SendType(TransferType == ttBinary);
  TransferData("STOR " + RemoteName, &file, Offset, true);
  // A read that stopped short would send a truncated file as if it were whole.
  const std::int64_t sent = file.Position();
  if (!DataError_ && sent != file.Size())
    DataError_ = std::make_exception_ptr(EReadError("Cannot read file " + LocalName));
  FinishTransfer();
  // The server's own count. In ASCII mode it need not match the bytes sent (line
  // ends may be converted), so only a binary transfer asks it; a server that
  // refuses "SIZE" leaves the checks above as the judge.
  if (TransferType == ttBinary) AnnounceWithNextSize_ = announce_next;
  const std::int64_t stored = TransferType == ttBinary ? AskSize(RemoteName) : -1;
  JudgeStoredUpload<EmsTransferSizeError>(LocalName, RemoteName, file, opened, stored, sent);
}

void TmsFTPClient::Retrieve(const std::string& RemoteName, TStream* Stream,
                            std::int64_t Offset, const TmsExpectedSize& Expected) {
  CheckCommandArgument(RemoteName);
  RestRefused = false;
  ForgetKnownSize();
  SendType(TransferType == ttBinary);
  TransferData("RETR " + RemoteName, Stream, Offset, false);
  try {
    FinishTransfer();
  } catch (const EmsTlsError& e) {
    // A TLS data connection that ended without the server's close_notify may
    // have lost its tail; it still counts when the bytes came to the size that
    // the server gave for the file with "SIZE" (some servers never send the
    // close). A listing's size is older than the transfer: not enough for that.
    if (e.Failure != tfCut || Expected.Bytes < 0 || Expected.FromListing ||
        Stream->Position() != Expected.Bytes)
      throw;
  }
  JudgeDownload(RemoteName, Expected, Stream->Position());
}

void TmsFTPClient::Retrieve(const std::string& RemoteName, const std::string& LocalName) {
  TmsExpectedSize expected;
  // The size the server gave for this name just before, when there is one. In
  // ASCII mode the bytes received need not come to it (line ends).
  if (TransferType == ttBinary && RemoteName == KnownSizeName_) expected.Bytes = KnownSize_;
  Retrieve(RemoteName, LocalName, expected);
}

void TmsFTPClient::Retrieve(const std::string& RemoteName, const std::string& LocalName,
                            const TmsExpectedSize& Expected) {
  CheckCommandArgument(RemoteName);
  // The bytes go into a new hidden file of our own beside the target (a short name
  // with a random part, created exclusively: no other file is ever opened, emptied
  // or deleted for it), which replaces the target only once the server confirmed
  // them.
  plat::FillThroughHiddenTempFile(
      LocalName, [&](TFileStream& file) { Retrieve(RemoteName, &file, 0, Expected); });
}

void TmsFTPClient::ListToStream(TStream* Stream) {
  ListInto(ListsWithMlsd() ? "MLSD" : "LIST", Stream);
}

void TmsFTPClient::ListInto(const std::string& Command, TStream* Stream) {
  SendType(false);
  TransferData(Command, Stream, 0, false);
  FinishTransfer();
}

void TmsFTPClient::GetDirList() {
  // Parsed as it arrives, into a list of its own that replaces DirList's entries
  // only once the server has confirmed the listing: on failure DirList keeps its
  // previous entries (and ServerType its value).
  TmsFTPDirList fresh;
  fresh.ServerType = DirList->ServerType;
  TmsFTPListingParser parser(fresh, ListsWithMlsd());
  TListingSink sink(parser);
  try {
    ListToStream(&sink);
  } catch (const EmsServerError&) {
    // A listing past its bound was cut off here, and the server's reply to the
    // cut says less than the bound does.
    if (parser.Overflowed()) parser.RaiseOverflow();
    throw;
  }
  parser.Finish();
  DirList->ServerType = fresh.ServerType;
  DirList->TakeEntriesFrom(fresh);
}

void TmsFTPClient::ParseDirList(TStream* Stream) {
  // Read and parsed block by block: the text is never copied whole.
  Stream->Seek(0, TSeekOrigin::soBeginning);
  TmsFTPListingParser parser(*DirList, ListsWithMlsd());
  std::vector<char> block(64 * 1024);
  for (;;) {
    const std::int64_t got = Stream->Read(block.data(), static_cast<std::int64_t>(block.size()));
    if (got <= 0) break;
    parser.Feed(block.data(), static_cast<std::size_t>(got));
  }
  parser.Finish();
}
