#include "ftp/msFtpDataSessions.h"

void TmsDataTlsSessions::Forget() {
  unused_.clear();
  last_ = nullptr;
}

void TmsDataTlsSessions::Collect(TmsSocket& Connection) {
  for (std::shared_ptr<plat::TlsSession>& s : Connection.TakeTlsSessions()) {
    if (!s) continue;
    unused_.push_back(std::move(s));
  }
  if (unused_.size() > kKept)
    unused_.erase(unused_.begin(),
                  unused_.begin() + static_cast<std::ptrdiff_t>(unused_.size() - kKept));
}

std::shared_ptr<plat::TlsSession> TmsDataTlsSessions::Next(TmsSocket& Control) {
  // Tickets that came on the control connection after the last look (a server
  // may send them behind any reply) count as well.
  Collect(Control);
  if (!unused_.empty()) {
    last_ = unused_.back();
    unused_.pop_back();
  } else if (!last_) {
    last_ = Control.TlsSession();
  }
  return last_;
}
