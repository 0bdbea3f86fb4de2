// The web tests' server on 127.0.0.1: answers every request with a small PNG, after a delay when
// asked to, and counts connections (the shared file server configured so).
#pragma once

#include "common/VTLLoopbackFileServer.h"

#include <QBuffer>
#include <QImage>

class VTLWebLoopbackServer : public VTLLoopbackFileServer
{
public:
    explicit VTLWebLoopbackServer(int delayMs = 0)
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        serveFallback(png, "image/png");
        setDelay(delayMs);
    }

    // The path without its leading slash.
    QUrl url(const QString& path) const { return VTLLoopbackFileServer::url(QLatin1Char('/') + path); }
};
