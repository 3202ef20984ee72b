// The judgement of a finished upload, FTP and SFTP alike: the server's own size of
// the file it holds now equals the bytes sent, and the local file is still what was
// opened (through the handle and under its name: bytes written meanwhile, or a file
// put in its place, were not sent).
#pragma once
#include <cstdint>
#include <string>

#include "net/msutils.h"
#include "platform/exceptions.h"
#include "platform/streams.h"

// `Stored` is the server's size (-1 when it gives none: the other checks are then
// the judge), `Sent` the bytes the file holds that went out. A size that differs
// raises `SizeError` (the protocol's kind: worth another try); a changed file
// raises EReadError.
template <class SizeError>
void JudgeStoredUpload(const std::string& LocalName, const std::string& RemoteName,
                       const TFileStream& File, const plat::FileStamp& Opened, std::int64_t Stored,
                       std::int64_t Sent) {
  if (Stored >= 0 && Stored != Sent) throw SizeError(SizeMismatchText(RemoteName, Stored, Sent));
  if (!plat::UnchangedSinceOpened(File, Opened))
    throw EReadError("File " + LocalName + " changed while it was sent");
}
