// Turning the bytes of a "LIST" reply into the entries of a TmsFTPDirList: line
// splitting, the removal of trailing blank lines, the "total" line, recognition of
// the listing format from the first line, and one ParseLine per line.
#pragma once
#include <cstddef>

#include "ftp/msFtpCls.h"

// Clears `list` and fills it from the listing text. Lines end at CR LF, CR or LF; a NUL byte ends the text. When the
// list's ServerType is stAuto the format is recognised from the first line and kept
// in the list. Raises nothing for any input.
void ParseDirListText(const char* data, std::size_t len, TmsFTPDirList& list);
