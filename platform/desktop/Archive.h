// Unpacking of the password-locked resource archive that the build produces.
#pragma once

#include <string>

namespace resources {

// Whether an archive entry name stays inside the folder it is unpacked into: not empty, not
// absolute (no leading '/' or '\', no drive letter) and without a ".." path segment. Both '/'
// and '\' count as separators, since archives written elsewhere may use either.
bool isSafeEntryName(const std::string& name);

// Extracts every entry of the archive `zip` into the folder `dir` (created when missing),
// decrypting with `password` (empty: no password). Before anything is written, the whole
// archive is refused when one entry name is unsafe (see isSafeEntryName). Returns true only when
// every entry was read completely, passed its integrity check and was written; otherwise returns
// false and, when `error` is given, describes the first failure. The password never appears in
// the error text. Files that were already written before a later failure stay in `dir`.
bool unpackArchive(const std::string& zip, const std::string& dir, const std::string& password,
                   std::string* error);

}  // namespace resources
