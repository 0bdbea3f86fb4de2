// Content-rendered notifier: reports to window.VTLWebView once the page has loaded, a body
// opacity transition has completed and a frame has been drawn; probes again at growing intervals
// until one probe completes. Armed once per document; starts at once when the document has
// already loaded (in-memory pages can finish loading before any script runs).
(function () {
    if (window.__vtlContentRenderedNotifierArmed)
        return true;
    window.__vtlContentRenderedNotifierArmed = true;
    var onLoad = function () {
        var done = false, cnt = 0;
        var f0 = function (n) {
            var body = document.body;
            if (!body)
                return;
            body.style.opacity = '.99';
            body.style.webkitTransitionDuration = '0s';
            setTimeout(function () {
                body.style.opacity = '1';
                body.style.webkitTransitionDuration = '.1s';
            }, 0);
            var f2 = function () {
                window.requestAnimationFrame(function () {
                    if (done || cnt !== n)
                        return;
                    done = true;
                    body.style.opacity = '1';
                    body.style.webkitTransitionDuration = '0s';
                    window.VTLWebView.jsWebViewRequestsExecutionOfContentRenderedBlock();
                });
                if (cnt === n)
                    body.removeEventListener('webkitTransitionEnd', f2, true);
            };
            body.addEventListener('webkitTransitionEnd', f2, true);
        };
        setTimeout(function () { f0(++cnt); }, 0);
        var f4 = function () {
            if (!done) {
                f0(++cnt);
                setTimeout(f4, cnt * 150);
            }
        };
        setTimeout(f4, 150);
        window.removeEventListener('load', onLoad, true);
    };
    if (document.readyState === 'complete')
        onLoad();
    else
        window.addEventListener('load', onLoad, true);
    return true;
})();
