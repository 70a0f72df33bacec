// Loading under an address-space limit: memory follows the size of the file, and a file too
// large to hold loads as one that cannot be read. Each case runs in a child process, so the
// limit stays there. Sanitizer builds reserve far more address space than any limit allows,
// so the cases run in the other builds only.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/table/TableTestSupport.h"

using namespace stringtable;
using namespace tabletest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitsWork = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitsWork = false;
#else
constexpr bool kLimitsWork = true;
#endif
#else
constexpr bool kLimitsWork = true;
#endif

// The address space the process uses now, in bytes.
std::size_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child whose address space may grow by `headroom` bytes; the child's exit
// code is the number of failed checks, or 99 when an exception (std::bad_alloc) ended it.
template <class Body>
int InChildWithHeadroom(std::size_t headroom, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{AddressSpaceInUse() + headroom, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    try {
      _exit(body());
    } catch (...) {
      _exit(99);
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TableMemory : public TableTest {
 protected:
  void SetUp() override {
    if (!kLimitsWork) GTEST_SKIP() << "address-space limits do not work under the sanitizers";
    TableTest::SetUp();
  }
  ScratchFolder folder;
  CurrentFolder current{folder.path()};
};

TEST_F(TableMemory, AWideTableOfEmptyRowsCostsWhatItsFileHolds) {
  // 8 192 one-letter captions and 49 152 bare line ends: 64 KB of file, 400 M cells.
  std::string text;
  for (int c = 0; c < 8192; ++c) text += c + 1 < 8192 ? "c;" : "c\r";
  text += std::string(49152, '\r');
  WriteBytes(folder.File("Table.txt"), text);
  const int failed = InChildWithHeadroom(64 << 20, [] {
    TableContent table;
    ConfigureGoodsTable(table);
    InitContent(table);
    table.doLoad(EmptyData, 3);
    int failures = 0;
    if (table.Grid().ColumnCount() != 8192) ++failures;
    if (table.Grid().RowCount() != 49152) ++failures;
    if (!table.Grid().Cell(49151, 8191).empty()) ++failures;
    return failures;
  });
  EXPECT_EQ(failed, 0);
}

TEST_F(TableMemory, AFileTooLargeToHoldLoadsAsAnEmptyTableAndIsNeverSavedOver) {
  // A sparse file: large on paper, nothing on the disk.
  const std::string path = folder.File("Table.txt");
  WriteBytes(path, "A;B\r\n1;2\r\n");
  std::filesystem::resize_file(path, std::uintmax_t{512} << 20);
  const int failed = InChildWithHeadroom(64 << 20, [] {
    TableContent table;
    ConfigureGoodsTable(table);
    InitContent(table);
    Receiver changes;
    table.onChange = changes.Link();
    table.AddRowText("x", -1, false);
    table.doLoad(EmptyData, 3);
    int failures = 0;
    if (table.Grid().ColumnCount() != 0) ++failures;
    if (table.Grid().RowCount() != 0) ++failures;
    if (changes.calls.size() != 1) ++failures;
    // What the user adds to the empty table shown instead is never saved over the file.
    table.AddRowText("y", -1, false);
    table.doSave(EmptyData, 3);
    return failures;
  });
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(std::filesystem::file_size(path), std::uintmax_t{512} << 20);
  EXPECT_EQ(ReadBytes(path).substr(0, 10), "A;B\r\n1;2\r\n");
}

}  // namespace
