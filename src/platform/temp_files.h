// Temporary files of the job's own: made under a name that no other file has, so
// that a download or a copy never writes into, replaces or deletes a file it did
// not make, and renamed onto their real name only once complete.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "streams.h"

namespace plat {

// Length of every temporary name: the name does not grow with the file it stands
// for, so a file whose own name is as long as the system allows still gets one.
constexpr std::size_t kTempNameLength = 20;

// The characters of random name parts: lower-case letters and digits, the same
// on every file system and server, and nothing a path or a command could read.
extern const char kNameAlphabet[];

// The form of the system's own hidden names: a fixed prefix, a part of `random`
// characters of `alphabet`, a fixed suffix. The one rule for making such names and
// for telling them from every other name (so that no other file is taken for one).
struct TempNameForm {
  const char* prefix;
  std::size_t random;
  const char* suffix;
  const char* alphabet = kNameAlphabet;
};

// The local temporary files below: ".qf-" + 12 characters + ".tmp".
extern const TempNameForm kLocalTempForm;

// `count` random characters of kNameAlphabet, from a generator seeded once per
// process from the system's random source and the clock (a random source that is
// not random still gives names that differ from run to run).
std::string RandomName(std::size_t count);

// A new name of that form (with kNameAlphabet as its random characters).
std::string NewTempName(const TempNameForm& form);

// Whether `name` (no folder part) has exactly that form.
bool IsTempName(const TempNameForm& form, const std::string& name);

// Creates a new, empty file in `folder` (a folder path, with or without a final
// separator; empty: the working directory) under a hidden name of fixed length with
// a random part (".qf-" + 12 random characters + ".tmp"), exclusively: an existing
// file is never opened or replaced, a name that is taken is passed over for another.
// The name is hidden from the local folder search (a dot name on POSIX, the hidden
// attribute on Windows). Returns the open stream and sets `path` to the file's path
// (folder + name); returns nothing (and `path` empty) when no file could be made.
// The file is the caller's: it renames it, deletes it or keeps it (and its name).
std::unique_ptr<TFileStream> CreateHiddenTempFile(const std::string& folder, std::string& path);

// Fills the file `path` through a new hidden temporary file beside it
// (CreateHiddenTempFile): `fill` writes the bytes into the open stream; the
// temporary file is flushed and renamed onto `path` (replacing a file of that
// name) only once `fill` has returned, and is shown under that name again. On any
// failure, `fill` raising included, the temporary file is deleted and `path` is
// left as it was; EFCreateError "Cannot create file <path>" when no temporary file
// can be made or the rename fails, EWriteError "Cannot write file <path>" when the
// flush fails, or what `fill` raised.
void FillThroughHiddenTempFile(const std::string& path,
                               const std::function<void(TFileStream& file)>& fill);

// Whether `name` (no folder part) has the form of the names above.
inline bool IsTempFileName(const std::string& name) { return IsTempName(kLocalTempForm, name); }

// Renames `from` onto `to` only when no file or folder of that name exists: never
// replaces one. False when `to` exists, when the two lie on different volumes
// (then `cross_volume` is set) or on any other failure.
bool RenameNoReplace(const std::string& from, const std::string& to, bool& cross_volume);

// Moves the file `from` to `to`, never replacing an existing `to` and never leaving
// a partial file under that name: a rename when both lie on one volume; otherwise
// a copy into a hidden temporary file in the folder of `to`, which is renamed onto
// `to` once it is complete and flushed, after which `from` is deleted. On failure
// `from` is left as it was and whatever the move made is removed.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace plat
