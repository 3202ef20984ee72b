// The profile-file reader (TIniFile) with the Windows profile rules:
// section and key names match without regard to case; the value is the text after
// "=" without surrounding blanks, loses one pair of enclosing quotation marks and is
// cut at 1023 characters; CR LF or LF files, a UTF-8 byte order mark before the
// first line skipped; a missing section or key gives the default.
#pragma once
#include <string>
#include <vector>

// One meaningful line of an INI file as the reader sees it: a section header or a
// key line (comments and blank lines are left out; a line that is neither, such
// as a key without "=", is kOther).
struct TIniLine {
  enum Kind { kSection, kKey, kOther };
  Kind kind = kOther;
  int number = 0;       // counted from 1
  std::string name;     // section or key name, as the reader compares it
  std::string value;    // key lines: the value as ReadString returns it
  std::string text;     // the line without its surrounding blanks
  bool value_cut = false;  // key lines: the value was longer than the reader returns
};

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
  // Every section header and key line of the file, in file order (empty when the
  // file cannot be read). For tools that explain a file; reading never uses it.
  std::vector<TIniLine> Lines() const;

 private:
  // True and the value when the key exists.
  bool Lookup(const std::string& section, const std::string& key, std::string& value) const;
  std::string file_name_;
};

// The conversion rule of ReadInteger, for a value text (exposed for tests and reuse).
bool IniTextToInt(const std::string& text, int& out);

// `text` (the bytes of an INI file) with the line "key=value" made the first key of
// the first section named `section` as the reader finds it, so that it wins over
// any key of that name further down; a section that is missing is added at the end.
std::string IniTextWithKeyFirst(const std::string& text, const std::string& section,
                                const std::string& key, const std::string& value);
