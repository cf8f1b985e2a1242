// Changes to files that survive a crash or a power cut once the call has
// returned true: the data is on the disk, and so is the folder entry that
// names it. True means the change was made: should the system refuse the
// flush of a folder after it, the change stands all the same and the call
// still says so, for a caller must never be told that a file did not move
// when it did.
//
// On POSIX the file is flushed (fsync) and so is every folder whose entries
// changed. On Windows the file is written through the cache
// (FILE_FLAG_WRITE_THROUGH, then FlushFileBuffers) and renames are made
// with MOVEFILE_WRITE_THROUGH, which returns only once the move is on the
// disk.
#pragma once

#include <string>

namespace platform {

// Writes `bytes` as the whole content of `path`: a work file beside it is
// written and flushed, then takes the name `path` in one step, so that
// `path` holds either its old content or the new one, never a part. With
// `exclusive`, fails (errno EEXIST) when `path` exists. False on failure,
// with errno set; the work file is then gone.
[[nodiscard]] bool WriteFileDurably(const std::string& path, const std::string& bytes,
                                    bool exclusive = false);

// Appends `bytes` at the end of `path` (made when missing) and returns once
// they are on the disk. Appends of other processes to the same file land
// before or after them, never inside. A crash in the middle may leave a
// part of `bytes` at the end, never less than the file held before. False
// on failure, with errno set.
[[nodiscard]] bool AppendFileDurably(const std::string& path, const std::string& bytes);

// Renames a file or folder as RenameFile does (fails when `newPath`
// exists), and returns once the new name is on the disk.
[[nodiscard]] bool RenameFileDurably(const std::string& oldPath, const std::string& newPath);

// Removes a file, and returns once its removal is on the disk.
[[nodiscard]] bool RemoveFileDurably(const std::string& path);

// Flushes the entries of a folder (names made, renamed or removed there) to
// the disk. False when the folder cannot be opened or flushed.
[[nodiscard]] bool FlushFolder(const std::string& folder);

} // namespace platform
