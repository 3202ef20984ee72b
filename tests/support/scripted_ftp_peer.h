// A small FTP server of the project's own for protocol tests. It runs in a thread
// of the test program, listens on 127.0.0.1 or ::1 (a free port), records every command
// line it receives and answers from a script, falling back to a tiny in-memory
// server when nothing is scripted for a command.
//
// Typical use:
//
//   qftest::ScriptedFtpPeer peer;                 // listening at once
//   peer.files["a.txt"] = "hello";                // what RETR/SIZE/LIST see
//   peer.Script("PASS", {"530 Login incorrect."}); // the next PASS gets this
//   client.Host = "127.0.0.1"; client.Port = peer.Port(); client.Login();
//   EXPECT_EQ(peer.Commands()[0], "USER joe");
//
// Defaults (when no scripted reply is queued for the command word):
//   greeting "220 QuorinTest ready"; USER 331; PASS 230; TYPE 200; CWD 250;
//   DELE 250 (550 when the file is missing); SIZE 213 <size> (550 when missing);
//   REST 350 (the next RETR starts there, the next STOR writes from there);
//   PASV 227 with a fresh data port; EPSV 229 "(|||port|)" likewise;
//   PORT and EPRT 200 (address remembered);
//   RETR 150 + file bytes + 226 (550 when missing); STOR 150, receive into
//   `files`, 226; LIST 150 + `listing` + 226; QUIT 221 and close; RNFR 350
//   (550 when missing), RNTO 250 moving the file in `files`; MDTM 213 from
//   `times` (550 without one); FEAT from `features` (502 when empty); MLSD 150 +
//   `mlsd_listing` + 226; else 502.
//
// A scripted reply (`Reply`) replaces the default for one command (FIFO per
// command word). For commands that move data (RETR, STOR, LIST, NLST) the reply's
// `text` is the preliminary reply and `final_text` the reply that ends the
// transfer; a preliminary text whose class is not 1 means that no data connection
// is used. Faults: pieces, delays, silence, closing the control connection, a data
// connection that stops early or is reset, no data connection at all, a PASV reply
// naming another address, an active connection from another loopback address, an
// upload cut with an orderly close, a hook while the data moves, refused SIZE.
//
// TLS (server side, through tls_peer_engine.h on both targets): with `tls` set to
// kExplicit, an unscripted "AUTH TLS" gets 234 and the handshake follows (so does
// any reply of code 234 to AUTH); with kImplicit every control connection starts
// with the handshake. "PBSZ" gets 200 and "PROT P"/"PROT C" 200, switching the
// data connections' protection. What each handshake presents and how its
// connection ends comes from a TlsPlan: `tls_control` (or `tls_control_for` per
// connection), `tls_data` (or a transfer's own DataPlan::tls).
//
// Per-connection scripts: ScriptFor and SetGreetingFor hold for the n-th control
// connection only (counted from 1) and come before the scripts for every one.
//
// Thread safety: the public fields are read by the peer thread; set them before
// the client talks to the peer, or while the client is idle. Commands(),
// Received() and WaitForCommands() may be called at any time.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qftest {

class TlsPeerEngine;

// The server side of one TLS session of the peer.
struct TlsPlan {
  // Certificate presented: a name of TestCertificates (tls_test_certs.h).
  std::string cert = "good";
  // Engine options (see tls_peer_engine.py), e.g. "max=1.2".
  std::string options;
  // End the connection with close_notify; false: the TCP connection just ends.
  bool close_notify = true;
  // With close_notify: the two-way shutdown, as vsftpd makes it -- the TCP
  // connection stays open until the client's close_notify came (or the client
  // closed, or a minute passed). false: it is closed right after ours.
  bool two_way = false;
  // The handshake's records go out in pieces of this many bytes, `trickle_gap_ms`
  // apart (0: as they come).
  int trickle_bytes = 0;
  int trickle_gap_ms = 0;
  // Once the client's hello has come, these bytes go out in the clear instead of
  // the handshake (a server that speaks plain text where TLS should be).
  std::string clear_text;
  // Implicit TLS: the greeting goes out in one send with the handshake's last
  // flight (TLS 1.2: the server's Finished), so that it arrives in the same
  // segment and nothing follows it until the client speaks.
  bool greeting_with_last_flight = false;
};

enum class PeerTls { kNone, kExplicit, kImplicit };

// What the peer does on the data connection of one transfer command.
struct DataPlan {
  // Bytes to send for RETR/LIST instead of the file / listing (REST does not cut
  // them). Unset: the file from the REST position on, or the listing.
  bool has_payload = false;
  std::string payload;
  // Send at most this many bytes, then end the data connection (-1: everything).
  long long stop_after = -1;
  // End the data connection with a reset (RST) instead of a normal close.
  bool reset = false;
  // Never open / accept the data connection (the preliminary reply still goes out).
  bool no_connect = false;
  // Wait this long after the data connection is up before moving bytes.
  int delay_ms = 0;
  // Keep the data connection open and silent for this long after the bytes.
  int hold_ms = 0;
  // Active mode: before the real data connection, connect once from this local
  // address (e.g. "127.0.0.2"), send `decoy_payload` if the client lets it, and
  // close; the real connection follows from the usual address.
  std::string decoy_from;
  std::string decoy_payload = "DECOY";
  // Where the decoy connects to (e.g. "127.0.0.1" for a client that announced
  // "::1", to reach a dual-stack listener by IPv4); empty: the announced address.
  std::string decoy_to;
  // Send the final reply right after the bytes, before the hold (the data
  // connection then stays open and silent for `hold_ms` with the reply already out).
  bool final_before_hold = false;
  // STOR with `stop_after`: end the data connection there with an orderly close
  // (FIN) instead of a reset, then read and drop what the client still sends until
  // it closes its side -- bytes lost without any error on the connection.
  bool drain_after_stop = false;
  // Run on the peer thread once the data connection is up, before any byte moves
  // (e.g. to change a file on either side while the transfer runs).
  std::function<void()> on_open;
  // Protected data connections (after "PROT P"): this transfer's TLS plan instead
  // of the peer's `tls_data`.
  bool has_tls = false;
  TlsPlan tls;
};

struct Reply {
  Reply() = default;
  Reply(const char* t) : text(t) {}          // NOLINT: tables of plain texts
  Reply(std::string t) : text(std::move(t)) {}  // NOLINT

  // One or more lines separated by "\n"; each is sent followed by CR LF. In the
  // PASV reply "{h}" becomes the claimed address (commas) and "{p}" the port bytes;
  // "{P}" becomes the passive port in decimal (EPSV).
  std::string text;
  // Send `text` byte for byte (no CR LF added), e.g. to test odd line ends.
  bool raw = false;
  // Send nothing at all (the client waits until its time-out or cancel).
  bool silent = false;
  // Cut the bytes into this many pieces with `piece_gap_ms` between them.
  int pieces = 1;
  int piece_gap_ms = 30;
  // Wait before answering.
  int delay_ms = 0;
  // Close the control connection after this reply (or instead of it when silent).
  bool close_after = false;
  // On a protected control connection: send this reply in the clear.
  bool clear = false;
  // Transfer commands only: the data connection and the final reply.
  DataPlan data;
  std::string final_text = "226 Transfer complete.";
  int final_delay_ms = 0;
  bool final_silent = false;
};

class ScriptedFtpPeer {
 public:
  // Binds `address` (127.0.0.1, or "::1" for a peer over IPv6: its passive data
  // listeners then are on ::1 too) on a free port and starts the thread; Port() is
  // 0 when the address cannot be bound (no IPv6 on this machine).
  explicit ScriptedFtpPeer(const std::string& address = "127.0.0.1");
  ~ScriptedFtpPeer();  // stops the thread, closes every socket
  ScriptedFtpPeer(const ScriptedFtpPeer&) = delete;
  ScriptedFtpPeer& operator=(const ScriptedFtpPeer&) = delete;

  std::uint16_t Port() const { return port_; }

  // Queue replies for the next commands with this word (upper case, e.g. "PASS").
  void Script(const std::string& verb, std::vector<Reply> replies);
  // Replace the greeting of the next connections (a Reply, so it may be faulty).
  void SetGreeting(Reply greeting);
  // The greeting that SetGreeting set (the one for every connection).
  Reply Greeting() const;
  // Replies and the greeting for the `connection`-th control connection only.
  void ScriptFor(int connection, const std::string& verb, std::vector<Reply> replies);
  void SetGreetingFor(int connection, Reply greeting);

  // Every command line received so far, without CR LF, all connections in order.
  std::vector<std::string> Commands() const;
  // Only the command words (first word, upper case) -- handy for sequence checks.
  std::vector<std::string> Verbs() const;
  // Wait until at least `n` command lines have arrived (false after `ms`).
  bool WaitForCommands(std::size_t n, int ms = 5000) const;
  // Number of control connections accepted so far, and whether one is open now.
  int Connections() const { return connections_.load(); }
  bool ControlOpen() const { return control_open_.load(); }
  // Wait until the control connection has been closed by the client (or `ms`).
  bool WaitControlClosed(int ms = 5000) const;
  // Bytes received by STOR, per remote name (also stored into `files`).
  std::string Received(const std::string& name) const;
  // Data connections the peer saw (accepted in passive mode or made in active).
  int DataConnections() const { return data_connections_.load(); }
  // Decoy connections (DataPlan::decoy_from) that the client's system accepted at
  // all (the client then closes them itself, or its listener took none).
  int DecoysConnected() const { return decoys_connected_.load(); }

  // --- settings read by the peer thread ---
  // The in-memory files that RETR, SIZE, DELE and STOR work on.
  std::map<std::string, std::string> files;
  // What LIST sends when no payload is scripted.
  std::string listing;
  // What MLSD sends when no payload is scripted.
  std::string mlsd_listing;
  // Features of an unscripted "FEAT", one per line ("MLST type*;size*;\nUTF8"),
  // answered as "211-Features:", a blank-led line each, "211 End". Empty: 502.
  std::string features;
  // The address that the default PASV reply names, as four comma-separated
  // numbers; empty: 127,0,0,1. The data listener itself is always on 127.0.0.1.
  std::string pasv_claim;
  // Active mode: bind the outgoing data connection to this local address first
  // (e.g. "127.0.0.2"); empty: any.
  std::string active_source;
  // When set, every unscripted "SIZE" gets this reply (e.g. a server without SIZE).
  std::string size_refusal;
  // Like pyftpdlib: an unscripted "SIZE" while "TYPE A" is in force gets
  // "550 SIZE not allowed in ASCII mode.".
  bool size_refused_in_ascii = false;
  // What MDTM answers per remote name ("213 <time>"); a name without one gets 550.
  std::map<std::string, std::string> times;
  // TLS of the control connection (see above) and the plans of the sessions.
  PeerTls tls = PeerTls::kNone;
  TlsPlan tls_control;
  std::map<int, TlsPlan> tls_control_for;  // by connection number, from 1
  TlsPlan tls_data;
  // The number of TLS sessions (control and data) whose handshake completed.
  int TlsSessions() const { return tls_sessions_.load(); }
  // Sessions of a two-way plan that ended with the client's close_notify.
  int TwoWayShutdowns() const { return two_way_shutdowns_.load(); }
  // A protected data connection must resume a session of this peer (with the
  // engine option "single-use", one not resumed before): one that does not is
  // closed after its handshake, nothing moves, and the transfer is answered
  // "425 Unable to build data connection: Operation not permitted".
  bool data_requires_resume = false;
  // Data connections refused so.
  int ReuseRefusals() const { return reuse_refusals_.load(); }

 private:
  void Run();
  void Serve(std::intptr_t sock);
  bool NextReply(const std::string& verb, Reply& out);
  void Send(std::intptr_t sock, const Reply& r, const std::string& text);
  void DoTransfer(std::intptr_t ctl, const std::string& verb, const std::string& arg,
                  Reply r);
  std::intptr_t OpenData(const Reply& r);
  std::string Expand(const std::string& text) const;
  // The wire of one connection: plain, or through its TLS session.
  bool WireSend(std::intptr_t sock, const std::string& bytes, bool clear);
  // Bytes read: plain text into `plain`. 1: something came (maybe no plain text
  // yet), 0: the client closed (or sent close_notify), -1: a failure.
  int WireRecv(std::intptr_t sock, std::string& plain);
  // The server side of the handshake; plain text after it goes to `leftover`.
  bool Handshake(std::intptr_t sock, const TlsPlan& plan, std::string* leftover,
                 bool* resumed = nullptr, const std::string& with_last_flight = std::string());
  // Our close_notify when the plan asks for it (and, two-way, the client's
  // awaited); the session is forgotten.
  void EndTls(std::intptr_t sock, const TlsPlan& plan, bool close_notify);
  const TlsPlan& ControlPlan() const;

  std::intptr_t listen_sock_;
  std::string address_;  // what the peer and its passive listeners bind
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> data_connections_{0};
  std::atomic<int> decoys_connected_{0};
  std::atomic<bool> control_open_{false};

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<std::string> commands_;
  std::map<std::string, std::deque<Reply>> script_;
  std::map<std::string, std::string> received_;
  Reply greeting_{"220 QuorinTest ready"};
  std::map<std::pair<int, std::string>, std::deque<Reply>> script_for_;
  std::map<int, Reply> greeting_for_;
  int connection_no_ = 0;  // the control connection being served (peer thread)

  // TLS sessions by socket (peer thread only); the engine, made on first use.
  std::unique_ptr<TlsPeerEngine> engine_;
  std::map<std::intptr_t, std::uint32_t> tls_of_;
  bool data_protected_ = false;
  std::atomic<int> tls_sessions_{0};
  std::atomic<int> two_way_shutdowns_{0};
  std::atomic<int> reuse_refusals_{0};

  // Data connection state of the current control connection (peer thread only).
  std::intptr_t pasv_listen_;
  std::uint16_t pasv_port_ = 0;
  std::string port_host_;
  std::uint16_t port_port_ = 0;
  bool have_port_ = false;
  long long rest_ = 0;
  bool ascii_ = false;  // the last TYPE of this connection was "A"
  // The name of the last accepted RNFR, until its RNTO.
  std::string rename_from_;
};

}  // namespace qftest
