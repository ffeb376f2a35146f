// A build step: draws the SVG icon as a square PNG of one size for the hicolor theme's
// fixed-size folders, through Qt's SVG image plugin, the renderer the program's own icon goes
// through. Exit status 0 when the PNG is written, 1 with a message otherwise.
// Usage: icon_png SVG SIZE PNG
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSize>
#include <QString>
#include <iostream>

namespace {

int Fail(const QString& message) {
  std::cerr << "icon_png: " << message.toStdString() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Fail("usage: icon_png SVG SIZE PNG");
  bool ok = false;
  const int size = QByteArray(argv[2]).toInt(&ok);
  if (!ok || size < 1 || size > 1024) return Fail(QString("bad size: %1").arg(argv[2]));

  // The plugin draws the vector picture at the size asked, rather than scaling pixels.
  QImageReader reader(QString::fromLocal8Bit(argv[1]), "svg");
  reader.setScaledSize(QSize(size, size));
  const QImage image = reader.read();
  if (image.isNull()) return Fail(QString("%1: %2").arg(argv[1], reader.errorString()));

  QImageWriter writer(QString::fromLocal8Bit(argv[3]), "png");
  if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)))
    return Fail(QString("%1: %2").arg(argv[3], writer.errorString()));
  return 0;
}
