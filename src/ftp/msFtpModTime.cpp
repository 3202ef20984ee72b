#include "ftp/msFtpModTime.h"

bool IsModTimeWord(const std::string& word) {
  if (word.size() < 14 || word.size() > 24) return false;
  int dots = 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '.' && i >= 14) {
      ++dots;
    } else if (word[i] < '0' || word[i] > '9') {
      return false;
    }
  }
  return dots <= 1;
}
