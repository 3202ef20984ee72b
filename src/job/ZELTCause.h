// The cause of a failure, as a person reads it beside the job's own message: the
// server's reply ("530 Login incorrect."), "connection refused", "no such host",
// the TLS engine's reason, the local file's error. The activity log and the error
// file never hold it (their lines stay as they are); the status window, the
// terminal view and, without a terminal, standard error show it.
#pragma once
#include <exception>
#include <string>

// The one mapping from a caught error to its cause text (empty for none).
std::string FailureCause(std::exception_ptr error);

// The Winsock error code that an EWinsockError's message starts with
// ("[10061] Connection refused"), or 0.
int WinsockCodeOf(const std::string& message);
