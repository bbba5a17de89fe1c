#pragma once
// The project file on disk, as the open and the save meet it: what kind of file a chosen path
// names, the file a symbolic link stands for, whether the person can replace it where it is,
// the free space of a folder's file system, and the Chinese words for a system error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace corvane {

enum class ProjectFileKind {
  Missing,    // nothing there (or a link that leads nowhere)
  Regular,    // a regular file, reached directly or through symbolic links
  NotRegular, // a folder, FIFO, device or socket (through links too): never opened
};

// Looks at the path without opening it (stat follows links; a FIFO is never opened here).
ProjectFileKind KindOfProjectFile(const std::filesystem::path& file);

// The file the project file's path stands for: the final target when the path is a symbolic
// link (or passes one), the path itself otherwise or when the target cannot be found. The
// save writes the new archive, the "~" copy and the ".bak" beside this file, so a link stays a
// link and its target gets the new archive.
std::filesystem::path ProjectFileOnDisk(const std::filesystem::path& file);

enum class Writability {
  Writable,
  FileReadOnly,   // the file's mode bits give the effective user no write permission
  FolderReadOnly, // the folder cannot take new files (mode bits or a read-only file system)
};

// Whether the save can replace `fileOnDisk` where it is: the file must be writable and its
// folder writable and searchable, on a file system that is not read-only. For root, whom the
// kernel lets write anything (access(2) included), a file or folder counts as writable only
// when some write bit is set, so a read-only tender (0444) or folder (0555) is not replaced
// behind the person's back; for anyone else the kernel decides (faccessat with the effective
// ids, ACLs included). A missing file counts by its folder alone.
Writability WritabilityOf(const std::filesystem::path& fileOnDisk);

// Bytes free to an ordinary user on the file system holding `folder`, or nullopt when the
// system cannot say.
std::optional<std::uint64_t> FreeBytesOf(const std::filesystem::path& folder);

// The cause of a system error in Chinese for the person at the screen ("磁盘空间不足",
// "没有访问权限" ...); a general text for codes without their own words.
std::string ChineseSystemErrorText(const std::error_code& error);

// "“" + text + "”", the quotes the messages put around a file name.
std::string Quoted(const std::string& text);

} // namespace corvane
