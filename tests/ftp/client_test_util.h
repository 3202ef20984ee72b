// Shared pieces of the FTP client tests: a client wired to the scripted peer,
// throw-away folders, whole-file helpers and a one-shot timer on the message pump.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ftp/msFTP.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "support/expect_raised.h"
#include "support/ftp_servers.h"
#include "support/scripted_ftp_peer.h"

namespace qftest {

// A fresh folder under the system's temporary folder, removed with its files.
class TempFolder {
 public:
  TempFolder() {
    // The tick is the same in test programs that run side by side, so the name is
    // only taken when this call made the folder: another program's folder of the
    // same name would be removed under its feet when the first of the two ends.
    static int counter = 0;
    const auto base = std::filesystem::temp_directory_path();
    const std::string stem = "qf-client-" + std::to_string(plat::TickCount64()) + "-";
    std::filesystem::path dir;
    do {
      dir = base / (stem + std::to_string(++counter));
    } while (!std::filesystem::create_directory(dir));
    path_ = dir.string();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Every name in the folder, hidden ones included.
  std::vector<std::string> AllNames() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      out.push_back(e.path().filename().string());
    return out;
  }
  std::string File(const std::string& name) const {
    return path_ + plat::PathDelimiter() + name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that differ from position to position, so a shifted block shows.
inline std::string Pattern(std::size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Runs `fn` once, `ms` after construction, while the thread dispatches messages.
class PumpTimer {
 public:
  PumpTimer(std::uint32_t ms, std::function<void()> fn) : fn_(std::move(fn)) {
    wnd_ = plat::AllocateHWnd([this](plat::WindowHandle w, std::uint32_t m, plat::WParam wp,
                                     plat::LParam lp) -> plat::LResult {
      if (m != plat::WM_TIMER) return plat::DefWindowProc(w, m, wp, lp);
      plat::KillTimer(w, 1);
      if (!fired_) {
        fired_ = true;
        fn_();
      }
      return 0;
    });
    plat::SetTimer(wnd_, 1, ms);
  }
  ~PumpTimer() {
    plat::KillTimer(wnd_, 1);
    plat::DeallocateHWnd(wnd_);
  }
  bool fired() const { return fired_; }

 private:
  std::function<void()> fn_;
  plat::WindowHandle wnd_ = 0;
  bool fired_ = false;
};

// A client pointed at a scripted peer; Login() logs in with the peer's defaults.
struct PeerClient {
  ScriptedFtpPeer peer;
  TmsFTPClient client{nullptr};
  PeerClient() {
    client.SetHost("127.0.0.1");
    client.Port = static_cast<std::int16_t>(peer.Port());
    client.SetTimeOut(10);
    client.UserName = "joe";
    client.Password = "pw";
  }
  ~PeerClient() { client.Disconnect(); }
  void Login() { client.Login(); }
  // Commands the peer received after the login lines (USER, PASS).
  std::vector<std::string> After(std::size_t skip = 2) const {
    auto all = peer.Commands();
    if (all.size() <= skip) return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(skip), all.end());
  }
};

// The message of a thrown error of type E, or a failure when none (or another) is
// thrown.
template <typename E, typename F>
std::string MessageOf(F&& f) {
  std::string message = "<no error>";
  ExpectRaised<E>(std::forward<F>(f), [&](const E& e) { message = e.Message; },
                  "no error was raised");
  return message;
}

// Points `client` at a started real server on loopback: its port and account, and
// passive or active mode.
inline void AimAt(TmsFTPClient& client, const RealFtpServer& server, bool passive) {
  client.SetHost("127.0.0.1");
  client.Port = static_cast<std::int16_t>(server.port());
  client.UserName = server.user();
  client.Password = server.password();
  client.PassiveMode = passive;
}

// Ends the session of a client that is still connected: "QUIT", or a plain
// disconnect when that fails.
inline void LogoutOrDisconnect(TmsFTPClient& client) {
  if (client.SocketHandle != ws::INVALID_SOCKET) {
    try {
      client.Logout();
    } catch (const std::exception&) {
      client.Disconnect();
    }
  }
}

}  // namespace qftest
