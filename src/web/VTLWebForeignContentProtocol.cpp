/*
 * Turns requests and answers into length-prefixed big-endian frames and back. The encoders append
 * fields to a byte array in a fixed order, and the decoders take them in that same order through a
 * bounds-checked cursor, so both sides of a message must change together. A decoder gives nullopt
 * when a field is cut short or out of range, or when bytes are left over. The frame reader strips
 * the length prefix from a stream, which leaves the payloads that the decoders expect.
 */
#include "web/VTLWebForeignContentProtocol.h"
#include "foundation/VTLPopulatedImage.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

// Requests and answers number their kinds separately: 1 is also the Ready answer, so only the
// direction of a frame tells them apart.
constexpr quint8 kForeignRequestRender = 1;

void foreignPutU32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void foreignPutU64(QByteArray& out, quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

// Read back by ForeignPayloadCursor::bytes. An empty array still writes its four length bytes, all
// zero.
void foreignPutBytes(QByteArray& out, const QByteArray& bytes)
{
    foreignPutU32(out, quint32(bytes.size()));
    out.append(bytes);
}

QByteArray foreignFramed(const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 4);
    foreignPutU32(frame, quint32(payload.size()));
    frame.append(payload);
    return frame;
}

// Reads from a payload and never past its end.
class ForeignPayloadCursor
{
public:
    explicit ForeignPayloadCursor(const QByteArray& payload) : m_data(payload) {}
    bool u8(quint8* value) { return take(1, [&](const char* p) { *value = quint8(*p); }); }
    bool u32(quint32* value) { return take(4, [&](const char* p) { *value = qFromBigEndian<quint32>(p); }); }
    bool u64(quint64* value) { return take(8, [&](const char* p) { *value = qFromBigEndian<quint64>(p); }); }
    // The length is checked against both the field's limit and the bytes left before anything is
    // copied. A refused length has already been consumed, so the caller must give up on the
    // payload rather than try another read.
    bool bytes(QByteArray* value, qint64 maximum)
    {
        quint32 length = 0;
        if (!u32(&length) || length > maximum || length > remaining())
            return false;
        *value = m_data.mid(int(m_position), int(length));
        m_position += length;
        return true;
    }
    qint64 remaining() const { return m_data.size() - m_position; }
    const char* here() const { return m_data.constData() + m_position; }

private:
    // `read` runs only when all `count` bytes are there; otherwise neither the position nor the
    // caller's value changes.
    template<typename F>
    bool take(qint64 count, F&& read)
    {
        if (remaining() < count)
            return false;
        read(m_data.constData() + m_position);
        m_position += count;
        return true;
    }
    // A reference, not a copy: the payload must outlive the cursor.
    const QByteArray& m_data;
    qint64 m_position = 0;
};

// Zero is refused as well as too large. At the limit a picture takes 4096 * 4096 * 4 = 67108864
// bytes, which still fits the int sizes used for it.
bool foreignSizeIsValid(quint32 width, quint32 height)
{
    return width > 0 && height > 0 && width <= quint32(kVTLForeignContentMaximumSide) && height <= quint32(kVTLForeignContentMaximumSide);
}

}  // namespace

QByteArray VTLForeignContentEncodeRequest(const VTLForeignContentRequest& request)
{
    QByteArray payload;
    payload.append(char(kForeignRequestRender));
    foreignPutU64(payload, request.ticket);
    // A negative side would wrap to a huge unsigned number; as 0 it is simply refused by the
    // decoder.
    foreignPutU32(payload, quint32(std::max(0, request.size.width())));
    foreignPutU32(payload, quint32(std::max(0, request.size.height())));
    // Thumbnails draw pages reduced: down to 1/16 (a viewport of at most 16 times the snapshot).
    foreignPutU32(payload, quint32(std::lround(std::clamp(request.scale, 0.0625, 4.0) * 1000)));
    foreignPutBytes(payload, request.baseURL.toEncoded());
    foreignPutU32(payload, quint32(request.readableRoots.size()));
    for (const QString& root : request.readableRoots)
        foreignPutBytes(payload, root.toUtf8());
    foreignPutBytes(payload, request.html);
    payload.append(char(request.mode));
    return foreignFramed(payload);
}

// The whole frame is five bytes: the length 1, then the kind. It carries no ticket because it
// answers no request.
QByteArray VTLForeignContentEncodeReady()
{
    return foreignFramed(QByteArray(1, char(VTLForeignContentAnswer::Kind::Ready)));
}

QByteArray VTLForeignContentEncodeSnapshot(quint64 ticket, const QImage& image)
{
    QByteArray frame;
    VTLForeignContentEncodeSnapshotInto(frame, ticket, image);
    return frame;
}

void VTLForeignContentEncodeSnapshotInto(QByteArray& frame, quint64 ticket, const QImage& image)
{
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Made in place, frame and all: a snapshot is up to 64 MB.
    const qint64 rowBytes = qint64(pixels.width()) * 4;
    // The 17 bytes are kind 1, ticket 8, width 4 and height 4. A picture of 100 by 50 gives 17 +
    // 400 * 50 = 20017, and a frame of 20021 with the length prefix.
    const qint64 payloadSize = 17 + rowBytes * pixels.height();
    // Emptied, its memory kept (a reserved array keeps its capacity).
    frame.reserve(int(payloadSize + 4));
    frame.resize(0);
    foreignPutU32(frame, quint32(payloadSize));
    frame.append(char(VTLForeignContentAnswer::Kind::Snapshot));
    foreignPutU64(frame, ticket);
    foreignPutU32(frame, quint32(pixels.width()));
    foreignPutU32(frame, quint32(pixels.height()));
    frame.resize(int(payloadSize + 4));
    // Pixels begin after the 4-byte prefix and the 17-byte header. The offset is no multiple of
    // four, so rows are written through qToBigEndian and not through a quint32 pointer.
    char* out = frame.data() + 21;
    for (int y = 0; y < pixels.height(); ++y, out += rowBytes)
        qToBigEndian<quint32>(pixels.constScanLine(y), pixels.width(), out);
}

QByteArray VTLForeignContentEncodeFailed(quint64 ticket)
{
    QByteArray payload(1, char(VTLForeignContentAnswer::Kind::Failed));
    foreignPutU64(payload, ticket);
    return foreignFramed(payload);
}

std::optional<VTLForeignContentRequest> VTLForeignContentDecodeRequest(const QByteArray& payload)
{
    ForeignPayloadCursor cursor(payload);
    quint8 kind = 0;
    quint32 width = 0, height = 0, scale = 0, rootCount = 0;
    VTLForeignContentRequest request;
    QByteArray url;
    // The order of the tests is the order of the fields. The lowest scale, 63, is what the encoder
    // makes of 0.0625: 62.5 rounded up. The limit on the root count bounds the loop below.
    if (!cursor.u8(&kind) || kind != kForeignRequestRender || !cursor.u64(&request.ticket) || !cursor.u32(&width)
        || !cursor.u32(&height) || !foreignSizeIsValid(width, height) || !cursor.u32(&scale) || scale < 63 || scale > 4000
        || !cursor.bytes(&url, 64 * 1024) || !cursor.u32(&rootCount)
        || rootCount > 64)
        return std::nullopt;
    request.size = QSize(int(width), int(height));
    request.scale = scale / 1000.0;
    request.baseURL = QUrl::fromEncoded(url, QUrl::StrictMode);
    for (quint32 i = 0; i < rootCount; ++i) {
        QByteArray root;
        if (!cursor.bytes(&root, 64 * 1024))
            return std::nullopt;
        request.readableRoots.append(QString::fromUtf8(root));
    }
    quint8 mode = 0;
    // The mode must be the very last byte, and is checked here so that the cast below yields one
    // of the two enumerators.
    if (!cursor.bytes(&request.html, kVTLForeignContentMaximumHTMLBytes) || !cursor.u8(&mode) || mode > 1 || cursor.remaining() != 0)
        return std::nullopt;
    request.mode = VTLForeignContentMode(mode);
    return request;
}

std::optional<VTLForeignContentAnswer> VTLForeignContentDecodeAnswer(const QByteArray& payload)
{
    ForeignPayloadCursor cursor(payload);
    quint8 kind = 0;
    VTLForeignContentAnswer answer;
    if (!cursor.u8(&kind))
        return std::nullopt;
    // An unknown kind matches no case and falls through to the nullopt at the end.
    switch (VTLForeignContentAnswer::Kind(kind)) {
    case VTLForeignContentAnswer::Kind::Ready:
        answer.kind = VTLForeignContentAnswer::Kind::Ready;
        return cursor.remaining() == 0 ? std::optional(answer) : std::nullopt;
    case VTLForeignContentAnswer::Kind::Failed:
        answer.kind = VTLForeignContentAnswer::Kind::Failed;
        return cursor.u64(&answer.ticket) && cursor.remaining() == 0 ? std::optional(answer) : std::nullopt;
    case VTLForeignContentAnswer::Kind::Snapshot: {
        answer.kind = VTLForeignContentAnswer::Kind::Snapshot;
        quint32 width = 0, height = 0;
        // The sides are validated before they are multiplied, and the exact byte count lets the
        // pixel loop run without checks of its own. The ticket is only passed on: matching it to a
        // request is left to the caller.
        if (!cursor.u64(&answer.ticket) || !cursor.u32(&width) || !cursor.u32(&height) || !foreignSizeIsValid(width, height)
            || cursor.remaining() != qint64(width) * height * 4)
            return std::nullopt;
        // Kept by the caller (a thumbnail of a burst): populated in one call.
        QImage image = VTLImageWithPopulatedPixels(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        const char* pixels = cursor.here();
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x, pixels += 4) {
                const quint32 argb = qFromBigEndian<quint32>(pixels);
                // A premultiplied component never exceeds its alpha; clamp what a broken helper sends.
                const quint32 a = argb >> 24;
                // For example 0x80FF4020 has alpha 0x80, so red drops from 0xFF to 0x80 and the
                // pixel becomes 0x80804020.
                const quint32 r = std::min((argb >> 16) & 0xff, a), g = std::min((argb >> 8) & 0xff, a), b = std::min(argb & 0xff, a);
                row[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        answer.image = image;
        return answer;
    }
    }
    return std::nullopt;
}

// Gives one payload per call, so call it until it returns false; isBroken() then tells a broken
// stream from one that needs more bytes. A frame of length zero succeeds with an empty payload.
bool VTLForeignContentFrameReader::takeFrame(QByteArray* payload)
{
    if (m_broken || m_buffer.size() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // Tested as soon as the prefix is in, without waiting for the body. After an oversized length
    // the next frame's start is unknown, so every call fails until clear().
    if (qint64(length) > m_maximum) {
        m_broken = true;
        m_buffer.clear();
        return false;
    }
    // The prefix stays in the buffer and is read again next time: with length 10 and 13 bytes
    // buffered, 9 < 10 means wait.
    if (m_buffer.size() - 4 < qint64(length))
        return false;
    *payload = m_buffer.mid(4, int(length));
    // Bytes beyond this frame move to the front, where the next prefix is expected.
    m_buffer.remove(0, int(length) + 4);
    return true;
}
