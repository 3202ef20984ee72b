/*
 * Turns an SFTP status number into the words used in error texts, by indexing a table whose order
 * is the numbering.
 */
#include "sftp/msSftpErrors.h"

std::string SftpStatusText(std::uint32_t Status) {
  static const char* const kNames[] = {
      "ok", "end of file", "no such file", "permission denied", "failure",
      "bad message", "no connection", "connection lost", "operation unsupported",
      "invalid handle", "no such path", "file already exists", "write protected",
      "no media", "no space on file system", "quota exceeded", "unknown principal",
      "lock conflict", "folder not empty", "not a folder", "invalid file name",
      "link loop"};
  // The 22 names cover 0 to 21; 22 gives "status 22".
  if (Status < sizeof kNames / sizeof kNames[0]) return kNames[Status];
  return "status " + std::to_string(Status);
}
