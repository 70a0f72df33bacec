// Whole-file replacement for the files the output writers produce.
#pragma once

#include <string>
#include <string_view>

namespace zn::output {

// Writes `bytes` to exactly `path` through a temporary file in the same
// folder that is synced and renamed over it: readers and crashes see the old
// file or the new one, never a part. An existing file keeps its permission
// bits; when `path` is a symbolic link the link stays and its target is
// replaced. Throws std::runtime_error with a message for the user; the
// target is then untouched and no temporary file is left behind.
void ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace zn::output
