// Regular files as bounded input streams: what opens, and how far a file that changes under
// its reader is read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using platform::OpenFileStream;

namespace {

std::string Rest(std::istream& stream) {
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void Append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST(FileStream, OnlyRegularFilesOpen) {
  TempDir tmp;
  tmp.Write("job.pdb", "job");
  fs::create_directory(tmp.path() / "folder");
  ASSERT_EQ(mkfifo(tmp.File("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/urandom", tmp.path() / "random");
  fs::create_symlink("job.pdb", tmp.path() / "link-to-job");
  fs::create_symlink("nowhere", tmp.path() / "dangling");
  const struct {
    const char* name;
    bool opens;
  } cases[] = {{"job.pdb", true}, {"link-to-job", true}, {"folder", false}, {"fifo", false},
               {"random", false}, {"dangling", false},   {"absent", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(OpenFileStream(tmp.File(c.name).c_str()) != nullptr, c.opens) << c.name;
  }
  EXPECT_EQ(OpenFileStream(nullptr), nullptr);
}

// Bytes added after the open lie past the end, whether the reader had begun or not; a file cut
// short under its reader ends where it ends now.
TEST(FileStream, ReadsNoFurtherThanTheSizeAtTheOpen) {
  TempDir tmp;
  const std::string small = tmp.Write("small.pdb", "abc");
  const std::string large_bytes(20000, 'L');
  const std::string large = tmp.Write("large.pdb", large_bytes);

  auto stream = OpenFileStream(small.c_str());
  ASSERT_NE(stream, nullptr);
  Append(small, "def");
  EXPECT_EQ(Rest(*stream), "abc");
  stream->clear();
  stream->seekg(0, std::ios::end);
  EXPECT_EQ(stream->tellg(), 3);
  // A seek past the end succeeds and reports its offset; nothing is there to read.
  stream->seekg(4);
  EXPECT_EQ(stream->tellg(), 4);
  EXPECT_EQ(stream->get(), std::istream::traits_type::eof());

  stream = OpenFileStream(large.c_str());
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->get(), 'L');
  Append(large, "more");
  EXPECT_EQ(Rest(*stream), large_bytes.substr(1));

  ASSERT_EQ(truncate(large.c_str(), 5), 0);
  stream->clear();
  stream->seekg(2);
  EXPECT_EQ(Rest(*stream), "LLL");
}

}  // namespace
