// The flow editor's page script: reports presses and releases on flow elements to the exported
// "FlowLayoutController", answers which flow element lies at a page point, and lets only movable
// elements (draggable by the page's style) be dragged. It changes nothing in the page, passes
// identifiers, never elements, and reaches nothing else.
(function () {
    'use strict';
    if (window.flowElementAtPoint)
        return;
    var reorderableClass = 'reorderable', paragraphClass = 'main-text-paragraph';
    var wrapperPrefix = 'flowwrap-';

    function flowElementOf(node) {
        while (node && node.nodeType !== 1)
            node = node.parentNode;
        while (node && node.nodeType === 1) {
            var id = node.getAttribute('id');
            if (id && id.indexOf(wrapperPrefix) === 0)
                return node;
            node = node.parentNode;
        }
        return null;
    }
    function controller() {
        return window.FlowLayoutController;
    }
    function report(name, event) {
        var c = controller(), element = flowElementOf(event.target);
        if (!c || typeof c[name] !== 'function')
            return;
        c[name](element ? element.getAttribute('id') : '', event.pageX, event.pageY);
    }
    window.setReorderableClassName = function (name) {
        reorderableClass = String(name);
    };
    window.setMainParagraphClassName = function (name) {
        paragraphClass = String(name);
    };
    // The identifier of the flow element at a page point, or null.
    window.flowElementAtPoint = function (x, y) {
        var element = flowElementOf(document.elementFromPoint(x - window.pageXOffset, y - window.pageYOffset));
        return element ? element.getAttribute('id') : null;
    };
    document.addEventListener('mousedown', function (event) { report('jsMouseDownOnElement', event); }, true);
    document.addEventListener('mouseup', function (event) { report('jsMouseUpOnElement', event); }, true);
    document.addEventListener('dragstart', function (event) {
        var element = flowElementOf(event.target);
        if (!element || !element.classList.contains(reorderableClass)) {
            event.preventDefault();
            return;
        }
        event.dataTransfer.effectAllowed = 'move';
        event.dataTransfer.setData('text/plain', '');
    }, true);
})();
