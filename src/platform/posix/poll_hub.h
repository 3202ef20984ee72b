// POSIX only: how the project's own Winsock stand-in joins the message pump.
// Before each dispatch pass and inside WaitForWork the pump asks every client for
// the descriptors it watches, polls them (with a zero time-out while dispatching,
// up to the next timer inside WaitForWork) and hands the results back, so that the
// client can post its notifications (WM_SOCKET) into the queue.
#pragma once
#include <poll.h>

#include <vector>

namespace plat::posix {

class PollClient {
 public:
  virtual ~PollClient() = default;
  // Append the descriptors to watch (fd, events); return nothing to watch by
  // appending nothing.
  virtual void CollectFds(std::vector<pollfd>& fds) = 0;
  // Results for exactly the entries this client appended, in the same order.
  virtual void OnPollResult(const pollfd* fds, std::size_t count) = 0;
};

// A client belongs to the pump of the thread that adds it: only that thread's passes
// and waits poll it. Adding a client twice keeps one entry; removing it inside a
// poll pass (from any client's OnPollResult) takes effect at once.
void AddPollClient(PollClient* client);
void RemovePollClient(PollClient* client);

}  // namespace plat::posix
