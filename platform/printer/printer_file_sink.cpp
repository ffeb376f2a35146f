// The PDF-file sink: each document written into the replacement of its file as it is drawn,
// which takes the file's place when the document ends, and goes when it is abandoned.
#include <QFile>

#include "platform/files.h"
#include "platform/printer/printer_sink.h"

namespace platform {

namespace {

class PdfFileSink final : public DocumentSink {
 public:
  explicit PdfFileSink(const std::string& path) : path_(path) {}
  QIODevice* Open() override {
    replacement_ = std::make_unique<FileReplacement>(path_, NewFileModeUnderUmask(), true);
    if (replacement_->fd() < 0 ||
        !file_.open(replacement_->fd(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
      replacement_.reset();
      return nullptr;
    }
    return &file_;
  }
  int StartJob(const char*) override { return 1; }
  // Written through to the file, as it comes.
  std::int64_t MemoryToWrite(std::int64_t) const override { return 0; }
  bool Deliver() override {
    const bool written =
        file_.flush() && file_.error() == QFileDevice::NoError && replacement_->Commit();
    Cancel();
    return written;
  }
  void Drop() noexcept override {}
  // A replacement left uncommitted removes itself.
  void Cancel() noexcept override {
    file_.close();
    replacement_.reset();
  }

 private:
  std::string path_;
  std::unique_ptr<FileReplacement> replacement_;  // null between documents
  QFile file_;
};

}  // namespace

std::unique_ptr<DocumentSink> MakePdfFileSink(const std::string& path) {
  return std::make_unique<PdfFileSink>(path);
}

}  // namespace platform
