#pragma once

// Small file, window and text helpers shared by the programs' end-to-end tests.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zn::apps_e2e {

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::filesystem::path& folder);
// What xdotool prints for these arguments.
std::string Xdo(const std::vector<std::string>& args);
// The shown top-level windows of one process, with any title or with exactly `title`.
std::vector<unsigned long> WindowsOf(pid_t pid, const std::string& title = {});
// The first line where two texts differ, numbered from 1; empty when they are equal.
std::string FirstDifference(const std::string& expected, const std::string& actual);

}  // namespace zn::apps_e2e
