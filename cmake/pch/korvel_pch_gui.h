// The core set (korvel_pch_core.h) with the Qt Gui, Quick and Multimedia
// headers and FFmpeg's, for the targets built on Qt Gui.
#pragma once

#include "korvel_pch_core.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointF>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSize>
#include <QVideoFrame>
#include <QWindow>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}
