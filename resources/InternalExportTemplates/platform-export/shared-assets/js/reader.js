/* The reader's part of an exported page: custom widgets.
   A widget's code is the one active content an issue carries. It is shown only from its own file
   (written by the export below the folder the page names in data-vantolo-widgets), in a frame
   sandboxed for scripts without the same origin: the code runs, but in an origin of its own, so it
   can read neither this page, the other files nor the reader's storage. */
(function () {
    'use strict';
    function showWidgets() {
        var folder = document.body.getAttribute('data-vantolo-widgets');
        // Only a relative folder of the export: never another site or an absolute path.
        if (!folder || /^[a-z][a-z0-9+.\-]*:/i.test(folder) || folder.charAt(0) === '/' || folder.charAt(0) === '\\')
            return;
        var boxes = document.querySelectorAll('.customWidget[id]');
        for (var i = 0; i < boxes.length; ++i) {
            var box = boxes[i];
            if (!/^[A-Za-z0-9_\-]+$/.test(box.id) || box.querySelector('iframe.vantolo-widget'))
                continue;
            var frame = document.createElement('iframe');
            frame.className = 'vantolo-widget';
            frame.setAttribute('sandbox', 'allow-scripts');
            frame.setAttribute('referrerpolicy', 'no-referrer');
            frame.setAttribute('src', folder + box.id + '.html');
            frame.style.cssText = 'border:0;margin:0;padding:0;width:100%;height:100%;display:block;';
            box.appendChild(frame);
        }
    }
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', showWidgets);
    else
        showWidgets();
})();
