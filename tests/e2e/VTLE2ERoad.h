// Helpers of the road cases (VTLE2ERoadScenarios.cpp): headless chromium reading exported or
// previewed pages, and a loopback server that logs every request a page sends off.
#pragma once
#include "VTLE2EHarness.h"

#include "common/VTLLoopbackFileServer.h"

#include <QUrl>

// Reads one page in a frame of `size` and writes what it found into the host's title as JSON:
// per text box its lines (a new line where a character's top moves down), the lines that start
// without a hard break (<br>, the editor's line end) before them (`unexpected`), the breaks after
// which the text runs on in the same line (`missed`) and the characters right of the box (`wide`); pictures not shown; every URL the page refers to (elements, inline styles,
// style sheets and the resources it loaded); the flow root's items and whether anything is wider
// than the frame.
constexpr const char* kVTLRoadMeasureScript = R"JS(
function vtlRoadMeasure(frame) {
  var d = frame.contentDocument, w = frame.contentWindow, result = {boxes: [], broken: [], urls: [], flowItems: -1};
  d.querySelectorAll('.VTLText').forEach(function (box) {
    var lines = 0, unexpected = 0, missed = 0, wide = 0, text = '', right = box.getBoundingClientRect().right;
    box.querySelectorAll('p').forEach(function (p) {
      var walker = d.createTreeWalker(p, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT), node, lastTop = null, afterBreak = false;
      while ((node = walker.nextNode())) {
        if (node.nodeType === 1) { if (node.localName === 'br') afterBreak = true; continue; }
        for (var i = 0; i < node.data.length; i++) {
          if (/\s/.test(node.data[i])) continue;
          var range = d.createRange(); range.setStart(node, i); range.setEnd(node, i + 1);
          var rects = range.getClientRects(); if (!rects.length) continue;
          var top = rects[0].top;
          if (rects[0].right > right + 2) ++wide;
          if (lastTop === null || top > lastTop + 2) { ++lines; if (lastTop !== null && !afterBreak) ++unexpected; }
          else if (afterBreak) ++missed;
          if (lines <= 1) text += node.data[i];
          lastTop = top; afterBreak = false;
        }
      }
    });
    result.boxes.push({lines: lines, unexpected: unexpected, missed: missed, wide: wide, start: text.slice(0, 24)});
  });
  d.querySelectorAll('img').forEach(function (img) { if (!img.complete || !img.naturalWidth) result.broken.push(img.src); });
  var add = function (u, base) { if (u && u.indexOf('data:') !== 0) result.urls.push(new URL(u, base || d.baseURI).href); };
  d.querySelectorAll('[src],[href]').forEach(function (e) { add(e.getAttribute('src')); add(e.getAttribute('href')); });
  var urlsIn = function (css, base) { var re = /url\(\s*["']?([^"')]+)["']?\s*\)/g, m; while ((m = re.exec(css))) add(m[1], base); };
  d.querySelectorAll('[style]').forEach(function (e) { urlsIn(e.getAttribute('style')); });
  for (var s = 0; s < d.styleSheets.length; s++) { try { var sheet = d.styleSheets[s], rules = sheet.cssRules;
    for (var r = 0; r < rules.length; r++) urlsIn(rules[r].cssText, sheet.href); } catch (e) { result.urls.push('unreadable sheet'); } }
  w.performance.getEntriesByType('resource').forEach(function (e) { add(e.name); });
  var root = d.querySelector('[id^="flowroot_"]');
  if (root) result.flowItems = root.children.length;
  result.overflow = d.documentElement.scrollWidth > w.innerWidth + 1;
  result.height = d.documentElement.scrollHeight;
  document.title = JSON.stringify(result);
}
)JS";

// Headless chromium as the road cases run it: a new empty profile, every request other than
// file: ones sent through the proxy `proxyPort` (0: none), the events of this process served
// meanwhile (the proxy lives here). Answers the dumped document.
inline QString runChromiumDumpingDOM(const QUrl& url, const QSize& window, int proxyPort = 0)
{
    QTemporaryDir profile;
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                          QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                          QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                          QStringLiteral("--disable-sync"), QStringLiteral("--hide-scrollbars"), QStringLiteral("--no-pings"),
                          QStringLiteral("--disable-domain-reliability"), QStringLiteral("--disable-features=NetworkTimeServiceQuerying,OptimizationHints"),
                          QStringLiteral("--allow-file-access-from-files"), QStringLiteral("--user-data-dir=") + profile.path(),
                          QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
                          QStringLiteral("--virtual-time-budget=5000"), QStringLiteral("--dump-dom")};
    if (proxyPort > 0)
        arguments << QStringLiteral("--proxy-server=127.0.0.1:%1").arg(proxyPort) << QStringLiteral("--proxy-bypass-list=<-loopback>");
    arguments << url.toString();
    QProcess chromium;
    chromium.start(QStringLiteral("/usr/bin/chromium"), arguments);
    if (!waitFor([&] { return chromium.state() == QProcess::NotRunning; }, 120000)) {
        chromium.kill();
        chromium.waitForFinished(5000);
    }
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

// The requests the proxy logged that a page sent: chromium's own calls home (the clock, the
// component updater, the account check, the optimization hints), which its switches do not all
// stop, left out.
inline QStringList requestsOfPages(const VTLLoopbackFileServer& proxy)
{
    static const QRegularExpression browsersOwn(QStringLiteral(
        "^(http://clients2\\.google\\.com/time/|http://update\\.googleapis\\.com/service/update2/|"
        "(update\\.googleapis\\.com|accounts\\.google\\.com|optimizationguide-pa\\.googleapis\\.com):443$)"));
    QStringList requests = proxy.log();
    requests.erase(std::remove_if(requests.begin(), requests.end(), [](const QString& request) { return browsersOwn.match(request).hasMatch(); }),
                   requests.end());
    return requests;
}

// The JSON a host page left in its title.
inline QJsonObject titleJSON(const QString& dom)
{
    static const QRegularExpression title(QStringLiteral("<title>(.*)</title>"), QRegularExpression::DotMatchesEverythingOption);
    QString text = title.match(dom).captured(1);
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The page `page` read by chromium in a frame of `size`, its fonts loaded, measured by
// kVTLRoadMeasureScript; the host page is written into `hostFolder` (outside the page's folder).
inline QJsonObject measurePageInChromium(const QUrl& page, const QSize& size, const QString& hostFolder, int proxyPort)
{
    static int count = 0;
    const QString host = QDir(hostFolder).filePath(QStringLiteral("host-%1.html").arg(++count));
    QFile file(host);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral("<html><head><title></title><script>%1</script></head><body style=\"margin:0\">"
                              "<iframe src=\"%2\" style=\"width:%3px;height:%4px;border:0;display:block\" onload=\"var f = this; "
                              "f.contentDocument.fonts.ready.then(function () { setTimeout(function () { vtlRoadMeasure(f); }, 100); })\">"
                              "</iframe></body></html>")
                   .arg(QString::fromLatin1(kVTLRoadMeasureScript), page.toString(QUrl::FullyEncoded).toHtmlEscaped())
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    return titleJSON(runChromiumDumpingDOM(QUrl::fromLocalFile(host), size, proxyPort));
}
