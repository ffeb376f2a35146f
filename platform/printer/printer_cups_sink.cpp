// The CUPS-job sink: a document's PDF in memory, sent to the job made for it as it ends.
#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <utility>

#include "platform/printer/printer_sink.h"

namespace platform {

namespace {

class CupsJobSink final : public DocumentSink {
 public:
  explicit CupsJobSink(CupsQueuePtr queue) : queue_(std::move(queue)) {}
  QIODevice* Open() override {
    Drop();
    return &buffer_;
  }
  int StartJob(const char* title) override {
    job_ = CreateCupsJob(*queue_, title);
    return job_ > 0 ? job_ : -1;
  }
  // A QByteArray outgrowing its capacity moves to one of the next power of two above its new
  // size, which is less than twice that size; the old one goes as the new one is made.
  std::int64_t MemoryToWrite(std::int64_t bytes) const override {
    const std::int64_t size = std::int64_t{bytes_.size()} + bytes;
    const std::int64_t capacity = bytes_.capacity();
    return size <= capacity ? 0 : 2 * size - capacity;
  }
  bool Deliver() override {
    const bool sent = SendCupsDocument(*queue_, job_, bytes_);
    Drop();
    if (sent) {
      job_ = 0;
    } else {
      Cancel();
    }
    return sent;
  }
  void Drop() noexcept override {
    buffer_.close();
    bytes_ = QByteArray();
    buffer_.open(QIODevice::WriteOnly);
  }
  void Cancel() noexcept override { CancelCupsJob(*queue_, std::exchange(job_, 0)); }

 private:
  CupsQueuePtr queue_;
  QByteArray bytes_;
  QBuffer buffer_{&bytes_};
  int job_ = 0;  // the open document's job; 0 when there is none
};

}  // namespace

std::unique_ptr<DocumentSink> MakeCupsJobSink(CupsQueuePtr queue) {
  return std::make_unique<CupsJobSink>(std::move(queue));
}

}  // namespace platform
