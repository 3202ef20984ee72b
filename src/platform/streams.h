// Seekable byte streams of the class library: file and memory streams.
// Positions and sizes are 64-bit, so files of 2 GiB and more move correctly.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
struct FileStamp;
}

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Read/Write return the count moved; a short count is not an error by itself.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(std::int64_t p) { Seek(p, TSeekOrigin::soBeginning); }
  virtual std::int64_t Size();
  // Why the last Write moved less than asked, as a person reads it ("cannot write
  // a.dat: no space left on device"); empty when the stream cannot tell.
  virtual std::string WriteFailure() const { return std::string(); }
  // Raise EReadError / EWriteError when the whole count cannot be moved.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
};

// The message of the EWriteError that a short write of `stream` raises: its
// WriteFailure, or "Stream write error" when it cannot tell.
std::string WriteErrorText(const TStream& stream);

class TMemoryStream : public TStream {
 public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
  const std::vector<char>& Data() const { return data_; }
  void Clear() { data_.clear(); pos_ = 0; }

 private:
  std::vector<char> data_;
  std::int64_t pos_ = 0;
};

// File stream. Modes as the class library has them.
enum TFileMode {
  fmOpenRead = 0x0000,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,          // create, or empty an existing file
  // Create a new file that must not exist yet: never opens, empties or replaces an
  // existing file and follows no link in its place (O_EXCL / CREATE_NEW); on Windows
  // the file is hidden from its creation on. For temporary files.
  fmCreateTemp = 0xFE00,
  fmShareDenyWrite = 0x0020,  // others may read, not write
  fmShareExclusive = 0x0010,
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file %s" or EFCreateError "Cannot create file %s".
  TFileStream(const std::string& name, unsigned mode);
  ~TFileStream() override;
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  std::string WriteFailure() const override;
  // Flushes and closes; false when the system reported a failure (lost data).
  bool Close();
  // Size and last-write time of the open file (plat::GetFileStamp for a path);
  // false when the system cannot tell or the file is closed.
  bool Stamp(plat::FileStamp& out) const;
  const std::string& FileName() const { return name_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

namespace plat {
// Whether the file is still what was opened, through the handle and under its
// name: both still have the stamp `opened` (taken with Stamp after opening). Bytes
// written meanwhile, or another file put in its place, change one of them.
bool UnchangedSinceOpened(const TFileStream& file, const FileStamp& opened);
}  // namespace plat
