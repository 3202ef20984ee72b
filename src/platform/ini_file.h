// The profile-file reader (TIniFile) with the Windows profile rules:
// section and key names match without regard to case; the value is the text after
// "=" without surrounding blanks, loses one pair of enclosing quotation marks and is
// cut at 1023 characters; CR LF or LF files; a missing section or key gives the default.
#pragma once
#include <string>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string file_name);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal with optional blanks and sign, "$hex", or "0x"/"0X" hex (text longer
  // than two characters); anything else, or a value beyond 32 bits, gives `def`.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  const std::string& FileName() const { return file_name_; }

 private:
  // True and the value when the key exists.
  bool Lookup(const std::string& section, const std::string& key, std::string& value) const;
  std::string file_name_;
};

// The conversion rule of ReadInteger, for a value text (exposed for tests and reuse).
bool IniTextToInt(const std::string& text, int& out);
