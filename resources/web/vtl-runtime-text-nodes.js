// The runtime's text nodes (part of vtl-runtime.js, in place of its line that includes this file):
// the watch of edited containers between read-backs, the pouring of a box's text into the flow
// view's text element, the entries of a text snapshot and the edits of one text node.
    // ---- watching edited containers (editReadback) ----
    // What changed in a container between two read-backs: an observer per container (the last
    // few read back) notes the text nodes whose text changed and whether anything else did (nodes
    // added or removed, attributes). Records delivered to the callback and those still pending
    // are both counted.
    var MutationObserverC = typeof MutationObserver === 'function' ? MutationObserver : null;
    var moObserve = MutationObserverC ? uncurry(MutationObserverC.prototype.observe) : null;
    var moTake = MutationObserverC ? uncurry(MutationObserverC.prototype.takeRecords) : null;
    var moDisconnect = MutationObserverC ? uncurry(MutationObserverC.prototype.disconnect) : null;
    var MutationRecordC = typeof MutationRecord === 'function' || typeof MutationRecord === 'object' ? MutationRecord : null;
    var recTypeOf = MutationRecordC ? protoGetter(MutationRecordC.prototype, 'type') : null;
    var recTargetOf = MutationRecordC ? protoGetter(MutationRecordC.prototype, 'target') : null;
    // Beyond this many changed texts the next read-back reads the whole container.
    var watchedContainers = [], kMaxWatched = 4, kMaxWatchedTexts = 64, watchVersion = 0;
    function noteRecords(w, records) {
        for (var i = 0; i < records.length && !w.structure; i++) {
            if (recTypeOf(records[i]) !== 'characterData') {
                w.structure = true;
                break;
            }
            var target = recTargetOf(records[i]);
            if (indexOf(w.texts, target) < 0)
                push(w.texts, target);
            if (w.texts.length > kMaxWatchedTexts)
                w.structure = true;
        }
    }
    // The watch of `el`: { el, texts: [text nodes changed], structure: anything else changed,
    // clean: no adjacent text nodes as of the last read-back }; null where the engine has no observer.
    function watchOf(el) {
        if (!MutationObserverC || !recTypeOf || !recTargetOf)
            return null;
        for (var i = 0; i < watchedContainers.length; i++)
            if (watchedContainers[i].el === el)
                return watchedContainers[i];
        var w = { el: el, texts: [], structure: true, clean: false, obs: null, version: -1 };
        w.obs = new MutationObserverC(function (records) { noteRecords(w, records); });
        // Options without a prototype: the engine reads nothing a page put on Object.prototype.
        var options = makeRecord(null);
        defData(options, 'childList', true);
        defData(options, 'subtree', true);
        defData(options, 'characterData', true);
        defData(options, 'attributes', true);
        moObserve(w.obs, el, options);
        push(watchedContainers, w);
        if (watchedContainers.length > kMaxWatched) {
            moDisconnect(watchedContainers[0].obs);
            var kept = [];
            for (i = 1; i < watchedContainers.length; i++)
                push(kept, watchedContainers[i]);
            watchedContainers = kept;
        }
        return w;
    }
    // The watch's changes so far (pending records included).
    function watchChanges(w) {
        noteRecords(w, moTake(w.obs));
        return w;
    }
    // Forgets what changed up to now: what a read-back read (normalized) is the next one's baseline.
    function watchSettled(w) {
        moTake(w.obs);
        w.texts = [];
        w.structure = false;
        w.clean = true;
    }

    // ---- pouring into the flow view's text element (flowLayBox) ----
    var removeChildOf = uncurry(Node.prototype.removeChild), insertNode = uncurry(Node.prototype.insertBefore);
    var childNodesOf = nodeGetter(Node.prototype, 'childNodes');
    var firstChildOf = nodeGetter(Node.prototype, 'firstChild'), nextSiblingOf = nodeGetter(Node.prototype, 'nextSibling');
    var dataOf = protoGetter(CharacterData.prototype, 'data');
    var lastChildOf = nodeGetter(Node.prototype, 'lastChild'), previousSiblingOf = nodeGetter(Node.prototype, 'previousSibling');
    // Calls f with every text node below p, in document order.
    function eachTextNodeBelow(p, f) {
        for (var c = firstChildOf(p); c; c = nextSiblingOf(c)) {
            if (nodeTypeOf(c) === 3)
                f(c);
            else
                eachTextNodeBelow(c, f);
        }
    }
    // The paragraph an empty line is (a div opening with the line break that gives it its
    // height, its text only the line feed, which has no boxes of its own) when `node` is that
    // line feed's text node or an element around it, below `top`; null otherwise.
    function flowEmptyLineOf(node, top) {
        for (var n = node; n && n !== top; n = parentOf(n)) {
            if (nodeTypeOf(n) !== 1 || tag(n) !== 'div')
                continue;
            var b = firstChildOf(n), t = ops.lastText(n);
            return b && nodeTypeOf(b) === 1 && tag(b) === 'br' && t && trim(dataOf(t)) === '' ? n : null;
        }
        return null;
    }
    // The client rectangles that stand for text node t's line boxes, read through `range`. An
    // empty line's line feed has none: `top` given, its paragraph's stand for it (one line).
    function flowTextRects(range, t, top) {
        selectNodeContentsOf(range, t);
        var rs = rangeRectsOf(range);
        if (top === undefined || rectCountOf(rs) > 0)
            return rs;
        var p = flowEmptyLineOf(t, top);
        return p && ops.lastText(p) === t ? cm(p, 'getClientRects', []) : rs;
    }
    // The top-level nodes of a poured text element that a fit's lines lie in, { from, to, kids }:
    // from the one before the first that reaches below `bottom` (the box's) to the one after the
    // first that begins below it. Found by bisection on the nodes' boxes, which stack down the
    // element; null when it holds few nodes, or a bisection meets anything but an element.
    var nodeAt = uncurry(NodeList.prototype.item), boundsOf = uncurry(Element.prototype.getBoundingClientRect);
    function flowMeasureWindow(el, bottom) {
        var list = childNodesOf(el), n = list ? childCountOf(list) : 0;
        if (n < 16)
            return null;
        function first(below) {
            var lo = 0, hi = n;
            while (lo < hi) {
                var mid = (lo + hi) >> 1, c = nodeAt(list, mid);
                if (nodeTypeOf(c) !== 1)
                    return -1;
                if (below(boundsOf(c)))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return lo;
        }
        var a = first(function (r) { return r.bottom > bottom; });
        var z = a < 0 ? -1 : first(function (r) { return r.top > bottom; });
        return a < 0 || z < 0 ? null : { from: max(0, a - 2), to: min(n - 1, z + 2), kids: n };
    }
    // A measurement reads the rectangles of every text node of a box: the engine's own methods,
    // taken at injection, spare each call the member look-up (cm) that most of its cost was.
    var selectNodeContentsOf = uncurry(Range.prototype.selectNodeContents), rangeRectsOf = uncurry(Range.prototype.getClientRects);
    var localNameOf = nodeGetter(Node.prototype, 'localName'), namespaceOf = nodeGetter(Node.prototype, 'namespaceURI');
    var childCountOf = protoGetter(NodeList.prototype, 'length'), defaultViewOf = protoGetter(Document.prototype, 'defaultView');
    var XHTML = 'http://www.w3.org/1999/xhtml';
    var attributesOf = protoGetter(Element.prototype, 'attributes'), attrCountOf = protoGetter(NamedNodeMap.prototype, 'length');
    var attrAt = uncurry(NamedNodeMap.prototype.item), attrNameOf = protoGetter(Attr.prototype, 'name');
    var attrValueOf = protoGetter(Attr.prototype, 'value'), declCountOf = protoGetter(CSSStyleDeclaration.prototype, 'length');
    // The asked attribute names by the name getAttribute matches: as given, and lower-cased for
    // HTML elements (ops.textSnapshot).
    function snapshotAsked(attrs) {
        var asked = [new MapC(), new MapC()], i, k, name;
        for (i = 0; attrs && i < attrs.length; i++)
            for (k = 0; k < 2; k++) {
                name = toStr(attrs[i]);
                var key = k ? lower(name) : name, names = mapGet(asked[k], key);
                if (!names)
                    mapSet(asked[k], key, names = []);
                push(names, name);
            }
        return asked;
    }
    // One entry of the text snapshot (ops.textSnapshot); nothing of it is looked up on the page's objects.
    // `attrs` maps the asked names as getAttribute matches them ([names as given, lower-cased for
    // HTML elements]): the element's few attributes are looked up, not every asked name.
    function snapshotEntry(node, attrs, props, computed) {
        var type = nodeTypeOf(node);
        if (type === 3 || type === 4)
            return [3, toStr(dataOf(node))];
        if (type !== 1)
            return [8];
        var a = {}, st = {}, i, v, cf = null, html = namespaceOf(node) === XHTML;
        var list = attributesOf(node), count = list ? attrCountOf(list) : 0;
        for (i = 0; i < count; i++) {
            var at = attrAt(list, i), asked = at ? mapGet(attrs[html ? 1 : 0], toStr(attrNameOf(at))) : undefined;
            // The first attribute of a name, as getAttribute answers.
            for (var j = 0; asked && j < asked.length; j++)
                if (!hasOwn(a, asked[j]))
                    setKey(a, asked[j], toStr(attrValueOf(at)));
        }
        var decl = null;
        try { decl = styleOf(node); } catch (e) { }
        // An empty declaration has no value of any property (shorthands included).
        if (decl && declCountOf(decl) > 0)
            for (i = 0; i < props.length; i++) {
                v = cssValue(decl, props[i]);
                if (v)
                    setKey(st, props[i], toStr(v));
            }
        if (computed) {
            var view = defaultViewOf(ownerDocumentOf(node)), cs = view ? computedOf(view, node, null) : null;
            if (cs)
                cf = [toStr(cssValue(cs, 'font-family')), toStr(cssValue(cs, 'font-weight')), toStr(cssValue(cs, 'font-style'))];
        }
        return [1, lower(toStr(localNameOf(node) || '')), namespaceOf(node) === XHTML ? 1 : 0,
                childCountOf(childNodesOf(node)), a, st, cf];
    }
    var replaceData = uncurry(CharacterData.prototype.replaceData);
    var textLengthOf = protoGetter(CharacterData.prototype, 'length'), parentElementOf = nodeGetter(Node.prototype, 'parentElement');
    var cloneNodeOf = uncurry(Node.prototype.cloneNode), normalizeOf = uncurry(Node.prototype.normalize);
    var containsOf = uncurry(Node.prototype.contains), itemOf = uncurry(NodeList.prototype.item);
    var ruleTypeOf = protoGetter(CSSRule.prototype, 'type'), ruleTextOf = protoGetter(CSSRule.prototype, 'cssText');
    var sheetRulesOf = protoGetter(CSSStyleSheet.prototype, 'cssRules');
    var ruleCountOf = protoGetter(CSSRuleList.prototype, 'length'), ruleAt = uncurry(CSSRuleList.prototype.item);
    var ImageC = Image, HTMLDocumentC = HTMLDocument;
    var RectListC = typeof ClientRectList === 'function' || typeof ClientRectList === 'object' ? ClientRectList : DOMRectList;
    var rectCountOf = protoGetter(RectListC.prototype, 'length'), rectAt = uncurry(RectListC.prototype.item);
    // The index of `child` in a node list; -1 when it is not there.
    function nodeIndex(list, child) {
        for (var i = 0, n = childCountOf(list); i < n; i++)
            if (itemOf(list, i) === child)
                return i;
        return -1;
    }
    // The rules of a sheet as an array of the runtime's own (empty without a sheet).
    function rulesOf(sheet) {
        var list = sheet && typeof sheet === 'object' && isSheet(sheet) ? sheetRulesOf(sheet) : null, a = [];
        for (var i = 0, n = list ? ruleCountOf(list) : 0; i < n; i++)
            push(a, ruleAt(list, i));
        return a;
    }
    // A method of a DOM object called when it has one; `otherwise` when not.
    function cmOr(t, m, a, otherwise) {
        var f = t ? gm(t, m) : undefined;
        return typeof f === 'function' ? rApply(f, t, a) : otherwise;
    }
    function computedStyleOf(el) {
        var view = defaultViewOf(ownerDocumentOf(el));
        return view ? computedOf(view, el, null) : null;
    }
    // Edits the text of `node` as `edit` says: [offset in its text, old text, new text, text just
    // before, text just after], all inside one text node. False, changing nothing, when the node's
    // text there is not what the edit expects.
    function editText(node, edit) {
        var at = edit[0], was = toStr(edit[1]), now = toStr(edit[2]), before = toStr(edit[3]), after = toStr(edit[4]);
        if (!(at > 0) || !before.length || !after.length)
            return false;
        var start = 0, stack = [], c = firstChildOf(node);
        while (c || stack.length) {
            if (!c) {
                c = stack[stack.length - 1];
                stack.length = stack.length - 1;
                c = nextSiblingOf(c);
                continue;
            }
            var type = nodeTypeOf(c);
            if (type === 3) {
                var data = dataOf(c), local = at - start;
                if (local > 0 && local + was.length < data.length) {
                    if (substring(data, local - before.length, local) !== before || substring(data, local, local + was.length) !== was ||
                        substring(data, local + was.length, local + was.length + after.length) !== after || local < before.length)
                        return false;
                    replaceData(c, local, was.length, now);
                    return true;
                }
                start += data.length;
                if (start > at)
                    return false;
            } else if (type === 1) {
                var inner = firstChildOf(c);
                if (inner) {
                    push(stack, c);
                    c = inner;
                    continue;
                }
            }
            c = nextSiblingOf(c);
        }
        return false;
    }
    // The nodes the last pouring made in a text element, and the box's text last sent with it.
    var flowPoured = null, flowText = null;
    // Pours a chunk into the text element: its whole HTML, or [a, b, html, n]: the first a and the
    // last b nodes of the last pouring kept and the nodes of `html` (the top-level elements between)
    // put between them, n in all; or [a, b, null, n, edit]: node a's text edited (editText). While
    // typing one paragraph changes: the engine lays out only that one again; the nodes are those a
    // whole setting makes, since top-level elements parse alone alike (and a run of plain text
    // parses to one text node, so an edit inside it gives the node the new HTML would). Answers false, changing nothing, when the element no longer holds the last pouring.
    function pourInto(el, chunk) {
        var last = flowPoured, k;
        flowPoured = null;
        if (typeof chunk === 'string') {
            setInnerHTML(el, chunk);
            flowPoured = { el: el, nodes: slice(childNodesOf(el)) };
            return true;
        }
        if (!isArray(chunk) || !last || last.el !== el)
            return false;
        var a = chunk[0], b = chunk[1], n = chunk[3], m = last.nodes.length, kids = childNodesOf(el);
        if (!(a >= 0 && b >= 0 && a + b <= m && a + b <= n) || kids.length !== m)
            return false;
        for (k = 0; k < m; k++)
            if (kids[k] !== last.nodes[k])
                return false;
        // Only the text of one node changed: the engine lays out the lines from that one on.
        if (chunk.length > 4) {
            if (!isArray(chunk[4]) || n !== m || n - a - b !== 1 || !editText(last.nodes[a], chunk[4]))
                return false;
            flowPoured = last;
            return true;
        }
        var holder = createEl(el.ownerDocument, 'div');
        setInnerHTML(holder, toStr(chunk[2]));
        var made = slice(childNodesOf(holder));
        if (made.length !== n - a - b)
            return false;
        var ref = b > 0 ? last.nodes[m - b] : null, nodes = [];
        for (k = a; k < m - b; k++)
            removeChildOf(el, last.nodes[k]);
        for (k = 0; k < made.length; k++)
            insertNode(el, made[k], ref);
        for (k = 0; k < a; k++)
            push(nodes, last.nodes[k]);
        for (k = 0; k < made.length; k++)
            push(nodes, made[k]);
        for (k = m - b; k < m; k++)
            push(nodes, last.nodes[k]);
        flowPoured = { el: el, nodes: nodes };
        return true;
    }
    // The box's text sent whole or as [a, b, text]: the first a and last b characters of the last
    // one kept around `text`; null when there is no last one.
    function flowTextOf(sent) {
        if (sent === undefined || sent === null)
            return '';
        if (typeof sent === 'string')
            return sent;
        if (!isArray(sent) || typeof flowText !== 'string' || !(sent[0] >= 0 && sent[1] >= 0 && sent[0] + sent[1] <= flowText.length))
            return null;
        return substring(flowText, 0, sent[0]) + toStr(sent[2]) + substring(flowText, flowText.length - sent[1]);
    }
