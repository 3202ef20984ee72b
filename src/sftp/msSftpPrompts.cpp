// The keyboard-interactive rule: see msSftpPrompts.h.
#include "sftp/msSftpPrompts.h"

#include "platform/ascii_case.h"

namespace {

constexpr std::size_t kShownPrompt = 200;

}  // namespace

// Letter case is ignored and the word may stand anywhere, so an unechoed "bob's password: "
// passes, while an empty round does not.
bool IsPasswordRequest(const std::vector<TmsSshPrompt>& Prompts) {
  if (Prompts.size() != 1 || Prompts[0].Echo) return false;
  return plat::AsciiUpper(Prompts[0].Text).find("PASSWORD") != std::string::npos;
}

std::string PromptsText(const std::vector<TmsSshPrompt>& Prompts) {
  if (Prompts.empty()) return "no prompt";
  std::string text;
  for (const TmsSshPrompt& p : Prompts) {
    if (!text.empty()) text += ", ";
    std::string shown;
    // The cut counts bytes before quoting: a prompt of 250 shows 200 and "...". The unsigned cast
    // keeps bytes from 0x80 up from looking negative and turning into "?".
    for (char c : p.Text.substr(0, kShownPrompt))
      shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (p.Text.size() > kShownPrompt) shown += "...";
    text += "\"" + shown + "\"";
    if (p.Echo) text += " (echoed)";
  }
  return text;
}
