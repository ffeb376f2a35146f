/*
 * Passes reads and seeks on to the wrapped buffer and remembers if a read ever ran out of bytes.
 */
#include "tools/render_input_end.h"

InputEndWatch::int_type InputEndWatch::Noted(int_type got) {
  if (traits_type::eq_int_type(got, traits_type::eof())) met_end_ = true;
  return got;
}

InputEndWatch::int_type InputEndWatch::underflow() { return Noted(file_.sgetc()); }

// No get area is set, so the inherited uflow, which advances one, can't serve here; sbumpc moves
// the file's own position.
InputEndWatch::int_type InputEndWatch::uflow() { return Noted(file_.sbumpc()); }

std::streamsize InputEndWatch::xsgetn(char* bytes, std::streamsize count) {
  const std::streamsize got = file_.sgetn(bytes, count);
  // Asking for 10 bytes with 6 left returns 6 and sets the flag, which later seeks don't clear.
  if (got < count) met_end_ = true;
  return got;
}

InputEndWatch::pos_type InputEndWatch::seekoff(off_type offset, std::ios_base::seekdir direction,
                                               std::ios_base::openmode which) {
  return file_.pubseekoff(offset, direction, which);
}

InputEndWatch::pos_type InputEndWatch::seekpos(pos_type position, std::ios_base::openmode which) {
  return file_.pubseekpos(position, which);
}
