// The table tree as indented text: one line per node in depth-first
// pre-order, two blanks per level, then "-" for a node with children or a
// blank for one without, then its label.
#pragma once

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

// Appends text to the regular file at path, creating it when missing.
// Only a regular file is written to: a directory, a device, a pipe or a
// file of one of the kernel's file systems (procfs, sysfs, cgroups,
// debugfs, tracefs, securityfs, efivarfs, configfs, bpf, pstore, devpts)
// is refused ("Is a directory", "not a regular file"), and nothing is
// opened that could make the call wait.  As root no symbolic link is
// followed anywhere in the path unless root owns it (the message names the
// link), and none at all at the name.  A file of another user in a sticky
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
