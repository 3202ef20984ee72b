#include "ftp/msFtpModTime.h"

#include "ftp/msFtpTimes.h"

bool IsModTimeWord(const std::string& word) {
  // The bound keeps a kept word within its record.
  TFtpTimeFields fields;
  return word.size() <= 24 && ReadFtpTimeValue(word, fields);
}
