#pragma once

// The file system of the host the program is built for, under one name.

#ifdef _WIN32
#include "os/windows/windows_file_system.h"

namespace sylvadex {
using NativeFileSystem = WindowsFileSystem;
}  // namespace sylvadex
#else
#include "os/posix/posix_file_system.h"

namespace sylvadex {
using NativeFileSystem = PosixFileSystem;
}  // namespace sylvadex
#endif
