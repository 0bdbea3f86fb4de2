// The editor's end of the channel to one rendering helper, on a thread of its own: requests are
// encoded and written there, answers read, checked and decoded there (a snapshot is up to 64 MB),
// so neither a large page nor a large snapshot passes through the editor's main thread, and an
// answer waiting in the pipe is read whatever the main thread is doing.
//
// The deadline is counted there too, from the last byte of a request written to the helper to the
// first byte of its answer: the helper's own time for that page, not the editor's. When the clock
// passes it, the processor time the helper used meanwhile decides (a helper that waited for a
// processor on a busy machine gets the rest), up to four times the deadline of the clock. Then
// `Late` is reported and nothing more is read; the owner kills the helper. From its first byte an
// answer has a bound of its own, a time for the header and a least rate for the payload: a helper
// that sends part of an answer or trickles it is reported `Stalled`. Between pages the helper's
// processor time is watched: one that keeps working while idle is reported `Busy`.
//
// Events go to `deliver`, called on the channel's thread in order; the owner posts them where it
// wants them. After stop() none is delivered; the thread ends by itself, closes both pipes, waits
// for the helper process `pid` to end (the owner kills it before stop()) and lets `keep` go.
#pragma once

#include "web/VTLWebForeignContentProtocol.h"

#include <functional>
#include <memory>

class VTLWebForeignContentChannel
{
public:
    struct Event
    {
        enum class Kind { Answer, Broken, Ended, Late, Stalled, Busy };
        Kind kind = Kind::Ended;
        VTLForeignContentAnswer answer;  // Answer only
    };
    using Deliver = std::function<void(const Event& event)>;

    // Takes both descriptors (the write end of the helper's input, the read end of its output).
    static std::shared_ptr<VTLWebForeignContentChannel> start(int toHelper, int fromHelper, qint64 pid, std::shared_ptr<void> keep,
                                                              Deliver deliver);
    ~VTLWebForeignContentChannel();

    // Queues a request; the deadline starts when it is written. Any thread.
    void send(const VTLForeignContentRequest& request, int deadlineMilliseconds);
    // No more events; the thread ends. Any thread.
    void stop();

    struct State;

private:
    VTLWebForeignContentChannel() = default;
    std::shared_ptr<State> m_state;
};
