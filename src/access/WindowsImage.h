#pragma once

#include "platform/Text.h"

namespace component {

// What the file at a path is to the Windows loader, known by its headers ("MZ", then "PE\0\0" at
// the offset the DOS header names, then the optional header's magic), whatever its name.
enum class WindowsImage { NotWindows, Pe32, Pe32Plus };

WindowsImage ProbeWindowsImage(TextView path);
// The same over the first bytes of a file (as many as there are, up to the optional header).
WindowsImage ProbeWindowsImageBytes(BytesView head);

// A POSIX path as Wine's "Z:" drive shows it ("/a/b.dll" -> "Z:\a\b.dll"); a relative path is
// taken from the current folder first, and a folder before ".." is resolved as Linux resolves it.
// Throws BenchError, saying why, for a path that a Windows program would read as another file or
// cannot open: a name holding \ * ? " < > | or a control character, one ending with a dot, or a
// last name that is a Windows device's (NUL.dll).
Text WinePath(TextView posixPath);
// WinePath of a library for the Windows loader: a file name without an extension gets a dot after
// it, since the loader adds ".dll" to such a name ("/a/lib" would load "/a/lib.dll").
Text WineLibraryPath(TextView posixPath);

}  // namespace component
