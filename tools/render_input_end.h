// A spool stream that tells whether any read met the end of the file. The renderer reads bytes
// past the end as kPastEndByte and goes on drawing; a thumbnail must not show such a page as the
// job.
#pragma once

#include <streambuf>

// Reads through file (owned by the caller), holding no bytes of its own, so that positions and
// seeks are the file's own. met_end() is true once a read asked for a byte at or past the end.
class InputEndWatch final : public std::streambuf {
 public:
  explicit InputEndWatch(std::streambuf& file) : file_(file) {}
  bool met_end() const { return met_end_; }

 protected:
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize xsgetn(char* bytes, std::streamsize count) override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  int_type Noted(int_type got);

  std::streambuf& file_;
  bool met_end_ = false;
};
