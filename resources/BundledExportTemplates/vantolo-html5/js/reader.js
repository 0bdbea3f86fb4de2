/* The reader's part of an exported page: custom widgets and video players.
   A widget's code is the one active content an issue carries. It is shown only from its own file
   (written by the export below the folder the page names in data-vantolo-widgets), in a frame
   sandboxed for scripts without the same origin: the code runs, but in an origin of its own, so it
   can read neither this page, the issue's other files nor the reader's storage.
   A video box shows its poster (the box's own picture) with a play button; only when the reader
   taps it is the host's privacy-enhanced player loaded in its place, so that opening a page asks
   the host for nothing. The page's policy allows exactly these players' frames. */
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
    // The players by box class: the address of a video id of the host's own form, or null.
    var players = {
        videoFromYoutube: function (id) {
            return /^[A-Za-z0-9_\-]{10,12}$/.test(id) ? 'https://www.youtube-nocookie.com/embed/' + id + '?autoplay=1&rel=0' : null;
        },
        videoFromVimeo: function (id) {
            return /^[0-9]{5,10}$/.test(id) ? 'https://player.vimeo.com/video/' + id + '?autoplay=1&dnt=1' : null;
        }
    };
    function showVideos() {
        Object.keys(players).forEach(function (kind) {
            var boxes = document.querySelectorAll('.' + kind + '[video-id]');
            for (var i = 0; i < boxes.length; ++i) {
                var box = boxes[i], address = players[kind](box.getAttribute('video-id'));
                if (!address || box.querySelector('.vantolo-video-play, iframe.vantolo-video'))
                    continue;
                var play = document.createElement('button');
                play.className = 'vantolo-video-play';
                play.setAttribute('type', 'button');
                play.setAttribute('aria-label', 'Play video');
                play.style.cssText = 'position:absolute;left:0;top:0;width:100%;height:100%;margin:0;padding:0;border:0;' +
                    'background:transparent;cursor:pointer;';
                play.addEventListener('click', (function (target, url, button) {
                    return function () {
                        var frame = document.createElement('iframe');
                        frame.className = 'vantolo-video';
                        frame.setAttribute('src', url);
                        frame.setAttribute('allow', 'autoplay; fullscreen; encrypted-media; picture-in-picture');
                        frame.setAttribute('allowfullscreen', '');
                        frame.setAttribute('referrerpolicy', 'strict-origin-when-cross-origin');
                        frame.style.cssText = 'position:absolute;left:0;top:0;border:0;margin:0;padding:0;width:100%;height:100%;';
                        target.removeChild(button);
                        target.appendChild(frame);
                    };
                })(box, address, play));
                if (window.getComputedStyle(box).position === 'static')
                    box.style.position = 'relative';
                box.appendChild(play);
            }
        });
    }
    function showActiveContent() {
        showWidgets();
        showVideos();
    }
    if (document.readyState === 'loading')
        document.addEventListener('DOMContentLoaded', showActiveContent);
    else
        showActiveContent();
})();
