// The channel between the editor and its rendering helper (src/render, "vantolo-render"), which
// runs foreign page scripts (widget code, template pages) outside the editor's process: the web
// engine cannot interrupt a running script, so a page that loops or eats memory must be able to
// take down only the helper.
//
// Both directions are frames: a 32-bit big-endian payload length, then the payload, whose first
// byte is its kind. Every number is big-endian. Frames from the helper are untrusted: the reader
// refuses a length over its limit before buffering it, and the decoders check every size against
// the limits here and against the request they answer.
//
//   editor -> helper   render:   kind 1, ticket u64, width u32, height u32, scale u32 (pixels per
//                                CSS pixel, in thousandths: 63 to 4000), base URL (u32 length +
//                                UTF-8), readable roots (u32 count, each u32 length + UTF-8),
//                                HTML (u32 length + UTF-8), mode u8 (0 code, 1 document)
//   helper -> editor   ready:    kind 1 (sandbox in place, pages can be sent)
//                      snapshot: kind 2, ticket u64, width u32, height u32, width*height*4 bytes
//                                (premultiplied ARGB32, rows top down)
//                      failed:   kind 3, ticket u64 (the page did not load)
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <optional>

// How long a page may take from the request reaching the helper to its snapshot.
inline constexpr int kVTLForeignContentDeadlineMilliseconds = 3000;
// A helper that waited for a processor gets the rest of its deadline in processor time, but never
// more than this many deadlines of the clock (VTLWebForeignContentChannel.h).
inline constexpr int kVTLForeignContentClockDeadlines = 4;
// Once its answer has begun, a helper has this long for the frame's header and then the payload
// at no less than the rate below: a helper that sends part of an answer, or trickles it, is killed
// like a late one instead of holding the page and every later one.
inline constexpr int kVTLForeignContentAnswerMilliseconds = 3000;
inline constexpr qint64 kVTLForeignContentAnswerBytesPerSecond = 8 * 1024 * 1024;
// A helper with nothing to do may use this much processor time, and a quarter of the time it has
// been idle, before it is killed (checked every watch interval); one left idle this long is stopped.
inline constexpr int kVTLForeignContentIdleProcessorMilliseconds = 1000;
inline constexpr int kVTLForeignContentIdleWatchMilliseconds = 500;
inline constexpr int kVTLForeignContentHelperIdleMilliseconds = 30000;
// A helper that does not say it is ready within this time is killed.
inline constexpr int kVTLForeignContentHelperStartLimitMilliseconds = 15000;
// What the helper may map beyond the engine's start-up (setrlimit RLIMIT_AS).
inline constexpr quint64 kVTLForeignContentMemoryLimitBytes = 1024ull * 1024 * 1024;
// Largest snapshot side in pixels; larger areas are refused.
inline constexpr int kVTLForeignContentMaximumSide = 4096;
// Largest page text sent to the helper; larger code is not rendered at all.
inline constexpr int kVTLForeignContentMaximumHTMLBytes = 64 * 1024 * 1024;
// After a page of code loads, its timers and animation frames get this long to draw before the snapshot.
inline constexpr int kVTLForeignContentSettleMilliseconds = 100;

// How the helper treats a page. Code (widgets) gets a fresh page and time for its timers to draw;
// a document (thumbnails of the editor's pages and texts) is loaded into the page the last
// document used and drawn as soon as it has loaded.
enum class VTLForeignContentMode : quint8 { Code = 0, Document = 1 };

struct VTLForeignContentRequest
{
    quint64 ticket = 0;
    QSize size;                 // pixels of the snapshot
    QUrl baseURL;               // relative URLs of the page resolve against it
    QStringList readableRoots;  // folders the page may read besides the resources
    QByteArray html;            // UTF-8
    qreal scale = 1;            // pixels per CSS pixel (1/16 to 4): the viewport is size / scale
    VTLForeignContentMode mode = VTLForeignContentMode::Code;
};

struct VTLForeignContentAnswer
{
    enum class Kind { Ready = 1, Snapshot = 2, Failed = 3 };
    Kind kind = Kind::Failed;
    quint64 ticket = 0;
    QImage image;  // Snapshot only
};

// Whole frames, length prefix included.
QByteArray VTLForeignContentEncodeRequest(const VTLForeignContentRequest& request);
QByteArray VTLForeignContentEncodeReady();
QByteArray VTLForeignContentEncodeSnapshot(quint64 ticket, const QImage& image);
// The same frame made in `frame`, whose memory is kept from one snapshot to the next (a helper's
// snapshots are all of one size: no fresh memory is taken a page fault at a time for each).
void VTLForeignContentEncodeSnapshotInto(QByteArray& frame, quint64 ticket, const QImage& image);
QByteArray VTLForeignContentEncodeFailed(quint64 ticket);

// Payloads (without the length prefix); nullopt for anything malformed or over a limit.
std::optional<VTLForeignContentRequest> VTLForeignContentDecodeRequest(const QByteArray& payload);
std::optional<VTLForeignContentAnswer> VTLForeignContentDecodeAnswer(const QByteArray& payload);

// The largest answer payload the editor accepts (a snapshot of the largest area).
inline constexpr qint64 kVTLForeignContentMaximumAnswerBytes =
    1 + 8 + 4 + 4 + qint64(kVTLForeignContentMaximumSide) * kVTLForeignContentMaximumSide * 4;
// The largest request payload the helper accepts.
inline constexpr qint64 kVTLForeignContentMaximumRequestBytes = kVTLForeignContentMaximumHTMLBytes + 1024 * 1024;

// Splits a byte stream into payloads. A length over `maximumPayload` breaks the stream for good.
class VTLForeignContentFrameReader
{
public:
    explicit VTLForeignContentFrameReader(qint64 maximumPayload) : m_maximum(maximumPayload) {}
    void append(const QByteArray& bytes) { m_buffer.append(bytes); }
    // The next whole payload, if one has arrived.
    bool takeFrame(QByteArray* payload);
    bool isBroken() const { return m_broken; }
    void clear() { m_buffer.clear(); m_broken = false; }

private:
    QByteArray m_buffer;
    qint64 m_maximum;
    bool m_broken = false;
};
