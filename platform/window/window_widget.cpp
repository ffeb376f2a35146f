// The Qt side of the main window: close, move and size events become window messages, and the
// canvas shows the window's raster, asking the window procedure to draw it when the window
// system wants a repaint.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "platform/gdi/raster_image.h"
#include "platform/window/window_internal.h"

namespace platform {

class Canvas : public QWidget {
 public:
  explicit Canvas(HWND window) : window_(window) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }

  void ShowNow(const QRect& rect) {
    if (dispatching_) return;  // the paint in progress shows it when the procedure is done
    showing_only_ = true;
    repaint(rect);
    showing_only_ = false;
  }
  void Request(const QRect& rect) {
    pending_ = true;
    update(rect);
  }
  // The window procedure paints now even when the window system cannot show the window yet
  // (not exposed so soon after it appeared); what it drew is shown as soon as it can be.
  void PaintIfPending() {
    if (!pending_) return;
    pending_ = false;
    dispatching_ = true;
    Dispatch(window_, WM_PAINT, 0, 0);
    dispatching_ = false;
    ShowNow(rect());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!showing_only_ && !dispatching_) {
      pending_ = false;
      dispatching_ = true;
      Dispatch(window_, WM_PAINT, 0, 0);
      dispatching_ = false;
    }
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    painter.drawImage(event->rect().topLeft(), SurfaceImage(window_->raster), event->rect());
  }

 private:
  HWND window_;
  bool showing_only_ = false;
  bool dispatching_ = false;
  bool pending_ = false;
};

namespace {

class MainWidget : public QMainWindow {
 public:
  explicit MainWidget(HWND window) : window_(window) {}

 protected:
  // The window procedure decides; its default handling destroys the window.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    Dispatch(window_, WM_CLOSE, 0, 0);
  }
  // The window manager's frame arrives with a move or resize of the client area.
  void moveEvent(QMoveEvent*) override {
    KeepOuterRect(window_);
    Dispatch(window_, WM_MOVE, 0, 0);
  }
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    KeepOuterRect(window_);
    Dispatch(window_, WM_SIZE, 0, 0);
  }
  void showEvent(QShowEvent* event) override {
    QMainWindow::showEvent(event);
    KeepOuterRect(window_);
  }

 private:
  HWND window_;
};

// Waits for the first exposure of a window minimized before its window manager mapped it.
class MinimizeOnExpose : public QObject {
 public:
  MinimizeOnExpose(HWND window, QWindow* handle) : QObject(handle), window_(window) {}

  bool eventFilter(QObject* handle, QEvent* event) override {
    if (event->type() != QEvent::Expose || !static_cast<QWindow*>(handle)->isExposed())
      return false;
    // Qt holds the state minimized already, so the request goes out only with a change.
    if (window_->widget->isMinimized()) {
      window_->widget->setWindowState(window_->widget->windowState() & ~Qt::WindowMinimized);
      window_->widget->showMinimized();
    }
    deleteLater();
    handle->removeEventFilter(this);
    return false;
  }

 private:
  HWND window_;
};

QMargins FrameMargins(HWND window) {
  const QWindow* handle = window->widget->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

QSize DisplaySize() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize(kDefaultDisplayWidth, kDefaultDisplayHeight);
}

}  // namespace

void CreateWindowWidget(HWND window) {
  const QSize display = DisplaySize();
  SurfaceParams params;
  params.width = display.width();
  params.height = display.height();
  window->raster = CreateRasterSurface(params);
  window->widget = new MainWidget(window);
  window->canvas = new Canvas(window);
  window->widget->setCentralWidget(window->canvas);
  SetSurfaceChangeHook(window->raster,
                       [window](const QRect& rect) { ShowRasterNow(window, rect); });
}

void MinimizeOnceMapped(HWND window) {
  QWindow* handle = window->widget->windowHandle();
  const bool on_its_way = handle && window->widget->isVisible() && !handle->isExposed();
  window->widget->showMinimized();
  if (on_its_way) handle->installEventFilter(new MinimizeOnExpose(window, handle));
}

QRect OuterRect(HWND window) {
  const QWindow* handle = window->widget->windowHandle();
  return handle ? handle->frameGeometry() : window->widget->geometry();
}

// The window system places the frame's corner itself (frame-inclusive gravity); the client
// size is worked out from the frame known now, which is none until the window is framed.
void SetOuterRect(HWND window, const QRect& outer) {
  window->outer = outer;
  window->frame = FrameMargins(window);
  QMainWindow* widget = window->widget;
  widget->resize(outer.size().shrunkBy(window->frame));
  if (QWindow* handle = widget->windowHandle()) {
    handle->setFramePosition(outer.topLeft());
  } else {
    widget->move(outer.topLeft());
  }
}

void KeepOuterRect(HWND window) {
  const QMargins frame = FrameMargins(window);
  if (frame == window->frame) return;
  if (window->outer.isValid()) {
    SetOuterRect(window, window->outer);
  } else {
    window->frame = frame;  // never placed: there is nothing to keep
  }
}

void ShowRasterNow(HWND window, const QRect& rect) { window->canvas->ShowNow(rect); }
void RequestPaint(HWND window, const QRect& rect) { window->canvas->Request(rect); }
void PaintIfPending(HWND window) { window->canvas->PaintIfPending(); }

}  // namespace platform
