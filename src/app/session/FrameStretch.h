// The smooth stretch of the host's frame to the session window: bilinear,
// as QPainter's smooth image transform is (window pixel centres mapped onto
// the frame, its edges clamped), at a fraction of its cost. Weights are
// worked out once per column and per row; a row or column that falls on a
// frame pixel is copied, so a window as wide as the frame (shorter by a
// title bar) blends rows only.
//
// Pure function; any thread. It reads only the pixels it is given, never
// the engine's buffer, so it runs after the frame lock is let go.
#pragma once

#include "app/session/RemoteViewMapping.h"

#include <QImage>
#include <QRect>
#include <QSize>

// Paints windowRect (window pixels) of the frame stretched by scale into
// target, which gets windowRect's size (its memory is reused when it has
// it). source holds the frame pixels of sourceRect (frame coordinates, 32
// bits per pixel), as frameSourceRectOf(windowRect) gives them; frameSize
// is the whole frame's, whose edges are clamped. Samples outside sourceRect
// are taken from its nearest pixel. Does nothing while the scale is invalid.
void stretchFramePart(const QImage& source, const QRect& sourceRect, const QSize& frameSize, const ViewScale& scale,
                      const QRect& windowRect, QImage& target);
