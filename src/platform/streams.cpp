// The stream base and the memory stream (the same on every platform).
#include "streams.h"

#include <cstring>

#include "exceptions.h"
#include "files.h"

// Found by seeking to the end, so the position is noted first and put back afterwards.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  char* p = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = Read(p + done, count - done);
    // Short reads are gathered by the loop; only a result of zero or less before `count` is
    // reached raises, and the bytes read so far stay consumed.
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

std::string WriteErrorText(const TStream& stream) {
  const std::string why = stream.WriteFailure();
  return why.empty() ? std::string("Stream write error") : why;
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  const char* p = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = Write(p + done, count - done);
    if (n <= 0) throw EWriteError(WriteErrorText(*this));
    done += n;
  }
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  // Seek lets the position lie past the end, so this test also keeps `size - pos_` below positive.
  if (count <= 0 || pos_ >= size) return 0;
  // With 10 bytes held and the position at 7, a request for 8 gives 3, and the next one 0.
  const std::int64_t n = count < size - pos_ ? count : size - pos_;
  std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // With 4 bytes held, writing 3 at position 6 makes the size 9, with bytes 4 and 5 zero.
  const std::int64_t end = pos_ + count;
  // Writing past the end fills the gap with zeros, as a file would.
  if (end > Size()) data_.resize(static_cast<std::size_t>(end));
  std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
  pos_ = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent) base = pos_;
  if (origin == TSeekOrigin::soEnd) base = Size();
  // A target past the end is accepted; the data grows only when Write follows.
  const std::int64_t target = base + offset;
  // A position before the start is refused (-1) and the position stays.
  if (target < 0) return -1;
  pos_ = target;
  return pos_;
}

namespace plat {
bool UnchangedSinceOpened(const TFileStream& file, const FileStamp& opened) {
  FileStamp now, named;
  // A stamp that cannot be read counts as changed.
  return file.Stamp(now) && now == opened && GetFileStamp(file.FileName(), named) &&
         named == opened;
}
}  // namespace plat
