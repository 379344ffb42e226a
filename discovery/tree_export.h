// The table tree as indented text: one line per node in depth-first
// pre-order, two blanks per level, then "-" for a node with children or a
// blank for one without, then its label.
#pragma once

#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "table_tree.h"

namespace norvane {

std::string FormatTree(const TableTree& tree);

// Appends FormatTree(tree) to the file at path, creating it when missing,
// as AppendToFile does.  On failure, *err says why.
bool AppendTreeToFile(const TableTree& tree, const std::string& path, std::string* err);

// Steps of an append that tests replace, to stand in for other processes
// and for a failing disk.  An empty one does what the system does.
struct AppendSteps {
  // Runs after the name was looked at and before it is opened.
  std::function<void()> before_open;
  // Writes as write(2) does.
  std::function<ssize_t(int fd, const char* data, size_t size)> write;
};

// Whether a file system of this magic number (statfs's f_type) holds
// users' files: ext2/3/4, xfs, btrfs, tmpfs, ramfs, f2fs, vfat, exfat,
// ntfs, nfs, cifs and smb2, fuse, overlayfs, zfs, bcachefs, reiserfs, jfs,
// nilfs2, hfsplus, udf, 9p, ceph, gfs2, ocfs2, afs, ecryptfs.  Saves write
// to these alone.
bool HoldsUsersFiles(decltype(statfs::f_type) type);

// Appends text to the regular file at path, creating it when missing.
// Only a regular file on a file system that holds users' files
// (HoldsUsersFiles) is written to: a directory, a device, a pipe or a file
// of any other file system, the kernel's own (procfs, sysfs, cgroups,
// fusectl, binfmt_misc, selinuxfs, ...) above all, is refused ("Is a
// directory", "not a regular file"), and nothing is
// opened that could make the call wait.  As root no symbolic link is
// followed anywhere in the path unless root owns it (the message names the
// link), and none at all at the name, and a file with more than one name
// (a hard link) is refused.  A file of another user in a sticky
// directory that others or the group may write to (/tmp) is refused.  When
// the text cannot be written whole, the file is left as it was: cut back
// to its size before, or removed when this call made it; but when another
// process added to it meanwhile, the file keeps everything, that process's
// lines included.  On failure, *err says why.
bool AppendToFile(const std::string& path, const std::string& text, std::string* err,
                  const AppendSteps& steps = {});

// Replaces what the regular file at path holds with data (a table's bytes,
// an export), creating the file when missing, by the same rules as
// AppendToFile: regular files only, nothing that could block, as root no
// link followed but root's own in the directories, no other user's file in
// a sticky shared directory.  The
// data goes to a new file in the same directory that then takes the name,
// with the old file's permissions (and, saved by root, its owner).  When
// data cannot be written whole, what the file held before stays.  A user's
// symbolic link is followed: the file it names is replaced.  steps.write
// stands in for write(2) on the new file.  On failure, *err says why.
bool ReplaceFile(const std::string& path, std::string_view data, std::string* err,
                 const AppendSteps& steps = {});

// Ignores SIGXFSZ, so that a write past the file size limit (ulimit -f)
// fails with EFBIG, which a save reports and rolls back, instead of ending
// the program.  The program calls it at start.  False when it could not.
bool IgnoreFileSizeSignal();

}  // namespace norvane
