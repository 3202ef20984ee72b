// The keyboard-interactive rule: the password answers a request that is a
// password prompt and nothing else -- exactly one prompt, not echoed, that asks
// for a password. A server that asks for a one-time code, asks two questions or
// echoes the answer gets no password.
#pragma once
#include <string>
#include <vector>

struct TmsSshPrompt {
  std::string Text;  // as the server sent it
  bool Echo = false;
};

// (A round of no prompts asks nothing; the caller answers it with nothing.)
bool IsPasswordRequest(const std::vector<TmsSshPrompt>& Prompts);
// The prompts quoted for a cause: "\"Code: \", \"PIN: \" (echoed)"; control
// characters shown as "?", each prompt cut at 200 characters.
std::string PromptsText(const std::vector<TmsSshPrompt>& Prompts);
