// The rendering helper's work loop: requests come on standard input, each page is loaded into an
// offscreen page (fresh for widget code, reused for documents) under the editor's content policy and network access (no network, nothing
// written, no runtime or script bridge), and its snapshot goes back on the answer channel (the
// standard output the process started with; stray output of libraries goes to standard error).
//
// One page at a time, in order of arrival. The helper has no deadline of its own for scripts
// (the engine cannot interrupt one): the editor kills it when an answer is late.
#pragma once

#include "web/VTLWebForeignContentProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQueue>

class QSocketNotifier;
class QWebPage;

class VTLRenderHelper : public QObject
{
    Q_OBJECT
public:
    VTLRenderHelper(int requestFd, int answerFd, QObject* parent = nullptr);
    // Loads one trivial page so the engine's start-up (fonts, caches) happens before the sandbox.
    void warmUp();
    void start();

private:
    void readRequests();
    void renderNext();
    void pageLoaded(bool ok);
    void snapshot();
    void answer(const QByteArray& frame);

    int m_requestFd;
    int m_answerFd;
    QSocketNotifier* m_notifier = nullptr;
    VTLForeignContentFrameReader m_reader{kVTLForeignContentMaximumRequestBytes};
    QQueue<VTLForeignContentRequest> m_queue;
    QPointer<QWebPage> m_page;          // the page being rendered
    QPointer<QWebPage> m_documentPage;  // kept for the next document
    QStringList m_documentRoots;
    VTLForeignContentRequest m_current;
    bool m_busy = false;
    // Kept between snapshots up to this size (a thumbnail's, a few of them over).
    static constexpr int kKeptSnapshotBytes = 4 * 1024 * 1024;
    QImage m_snapshot;
    QByteArray m_frame;
};
