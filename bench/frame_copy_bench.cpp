// The session window's copy of the engine's frame onto the screen: a
// top-level widget on an X server of its own (Xvfb, QT_QPA_PLATFORM=xcb, so
// Qt's backing store is an X shared-memory image) paints a frame 1:1 with
// the call the session window makes (QPainter::drawImage of the dirty
// rectangle, which for 32-bit pixels on a 32-bit backing store is one
// memcpy a row). Each paint's drawImage is timed, at 1920x1080 and 1024x768,
// taking turns between two frames of the same size:
//   - the engine's frame, made by rdp::FrameBuffers as a session's is;
//   - a heap frame, made as FreeRDP's GDI makes its own when handed none
//     (_aligned_malloc at 16 bytes).
// Prints the page offset of each frame's first pixel and of the backing
// store's, the median copy of each frame and the median ratio of the two
// paints of each turn. Target: the engine's frame copies at most 1.03x as
// long as the heap frame. Where the
// backing store is not page-aligned (no shared memory), the frames cannot
// alias it and the row says so.
//
//   frame_copy_bench [--paints N]    (N paints of each frame and size, 1000)
//
// Build without sanitizers (see README). Exits 1 when a target is missed, 2
// when the X server or the window could not be had or a frame not made.
#include <winpr/crt.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/rdp/pixels/FrameBuffers.h"
#include "xdisplay/VirtualDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTarget = 1.03;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr uintptr_t kPage = 4096;

size_t pageOffset(const void* p)
{
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(p) % kPage);
}

// Paints its frame 1:1 as the session window does and times the copy.
class FrameView : public QWidget {
public:
    FrameView()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        // Nothing but the frame is painted: no background fill before it.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    void setFrame(uchar* pixels, int width, int height)
    {
        frame_ = QImage(pixels, width, height, width * 4, QImage::Format_RGB32);
    }
    double lastCopyMs() const { return lastCopyMs_; }
    // The backing store the last paint went into: its first pixel's page
    // offset, or -1 when it is not a raster image.
    long storeOffset() const { return storeOffset_; }
    QImage::Format storeFormat() const { return storeFormat_; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        QPaintDevice* device = painter.paintEngine()->paintDevice();
        if (device->devType() == QInternal::Image) {
            const auto* store = static_cast<const QImage*>(device);
            storeOffset_ = static_cast<long>(pageOffset(store->constBits()));
            storeFormat_ = store->format();
        }
        const QRect dirty = event->rect();
        const auto start = Clock::now();
        painter.drawImage(dirty.topLeft(), frame_, dirty);
        lastCopyMs_ = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

private:
    QImage frame_;
    double lastCopyMs_ = 0;
    long storeOffset_ = -1;
    QImage::Format storeFormat_ = QImage::Format_Invalid;
};

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

bool exposed(QApplication& app, FrameView& view)
{
    QElapsedTimer waited;
    waited.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed())) {
        if (waited.elapsed() > 10000) {
            return false;
        }
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
}

// Frees a frame made as FreeRDP's GDI makes its own.
struct HeapFrame {
    explicit HeapFrame(size_t bytes) : pixels(static_cast<uint8_t*>(_aligned_malloc(bytes, 16))) {}
    ~HeapFrame() { _aligned_free(pixels); }
    HeapFrame(const HeapFrame&) = delete;
    HeapFrame& operator=(const HeapFrame&) = delete;
    uint8_t* pixels;
};

// One size's row; 0, or 1 when the target is missed, 2 when it could not be
// measured.
int measure(QApplication& app, int width, int height, int paints)
{
    const size_t stride = size_t(width) * 4;
    const size_t bytes = stride * size_t(height);
    rdp::FrameBuffers frames;
    uint8_t* engine = frames.allocate(stride, size_t(height));
    HeapFrame heap(bytes);
    if (engine == nullptr || heap.pixels == nullptr) {
        std::printf("%dx%d: no memory for the frames\n", width, height);
        return 2;
    }
    // The same picture in both; the allocation made the engine's opaque.
    for (size_t at = 0; at < bytes; at += 4) {
        const uint32_t pixel = 0xFF000000u | static_cast<uint32_t>(at * 2654435761u >> 8);
        std::memcpy(engine + at, &pixel, 4);
    }
    std::memcpy(heap.pixels, engine, bytes);

    FrameView view;
    view.setGeometry(0, 0, width, height);
    view.setFrame(engine, width, height);
    view.show();
    if (!exposed(app, view)) {
        std::printf("%dx%d: the window was not exposed within 10 s\n", width, height);
        return 2;
    }
    std::vector<double> engineMs, heapMs;
    // Turns, so that a load that comes and goes on the machine falls on both.
    for (int i = 0; i < 2 * paints; ++i) {
        const bool engineTurn = (i % 2 == 0) == (i / 2 % 2 == 0);
        view.setFrame(engineTurn ? engine : heap.pixels, width, height);
        view.repaint();
        app.processEvents();
        (engineTurn ? engineMs : heapMs).push_back(view.lastCopyMs());
    }
    if (view.storeOffset() < 0) {
        std::printf("%dx%d: the backing store is not a raster image\n", width, height);
        return 2;
    }
    // Each engine paint against the heap paint next to it: what a load
    // that comes and goes adds falls on both of a pair.
    std::vector<double> ratios;
    for (size_t i = 0; i < engineMs.size(); ++i) {
        ratios.push_back(engineMs[i] / heapMs[i]);
    }
    const double engineMedian = median(engineMs), heapMedian = median(heapMs);
    const double ratio = median(ratios);
    const bool met = ratio <= kTarget;
    std::printf("| %dx%d | %zu | %zu | %ld | %.3f ms | %.3f ms | %.3f | <= %.2f | %s |\n", width, height,
                pageOffset(engine), pageOffset(heap.pixels), view.storeOffset(), engineMedian, heapMedian, ratio,
                kTarget, met ? "met" : "MISSED");
    if (view.storeOffset() != 0) {
        std::printf("  the backing store is not page-aligned here (no X shared memory): no frame can alias it\n");
    }
    if (view.storeFormat() != QImage::Format_RGB32 && view.storeFormat() != QImage::Format_ARGB32_Premultiplied) {
        std::printf("  the backing store's format (%d) is not 32-bit: drawImage converts, not copies\n",
                    static_cast<int>(view.storeFormat()));
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int paints = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paints") == 0 && i + 1 < argc) {
            paints = std::max(1, std::atoi(argv[++i]));
        } else {
            std::printf("usage: frame_copy_bench [--paints N]\n");
            return 2;
        }
    }
    VirtualDisplay x;
    if (!x.start(kScreenWidth, kScreenHeight)) {
        std::printf("no X server: %s\n", x.error().c_str());
        return 2;
    }
    setenv("DISPLAY", x.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);

    std::printf("drawImage of the whole frame into the window's backing store, median of %d paints each and of\n"
                "their ratios in turns\n\n",
                paints);
    std::printf("| frame | engine frame's page offset | heap frame's | backing store's | engine frame | heap frame "
                "| ratio | target | |\n|---|---|---|---|---|---|---|---|---|\n");
    int worst = 0;
    for (const auto& size : {std::pair<int, int>{1024, 768}, std::pair<int, int>{1920, 1080}}) {
        worst = std::max(worst, measure(app, size.first, size.second, paints));
    }
    return worst;
}
