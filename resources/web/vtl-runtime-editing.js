// Operations of the runtime (part of its `ops` in vtl-runtime.js, in place of the line that
// includes this file): text positions as the editing counts them, and the selection it reads
// and sets.
        // ---- text positions of VTLDOMText: characters are the UTF-16 units of text nodes ----
        textLen: function (node) {
            if (!node)
                return 0;
            var n = 0;
            for (var c = firstChildOf(node); c; c = nextSiblingOf(c))
                n += nodeTypeOf(c) === 3 ? textLengthOf(c) : ops.textLen(c);
            return n;
        },
        firstText: function (node) {
            for (var c = node ? firstChildOf(node) : null; c; c = nextSiblingOf(c)) {
                if (nodeTypeOf(c) === 3)
                    return c;
                var f = ops.firstText(c);
                if (f)
                    return f;
            }
            return null;
        },
        lastText: function (node) {
            for (var c = node ? lastChildOf(node) : null; c; c = previousSiblingOf(c)) {
                if (nodeTypeOf(c) === 3)
                    return c;
                var f = ops.lastText(c);
                if (f)
                    return f;
            }
            return null;
        },
        firstTextAfter: function (node) {
            if (!node)
                return null;
            var f = ops.firstText(node);
            for (var cur = node; !f && cur; cur = parentOf(cur))
                for (var s = nextSiblingOf(cur); s && !f; s = nextSiblingOf(s))
                    f = nodeTypeOf(s) === 3 ? s : ops.firstText(s);
            return f;
        },
        // [characters before the node, child-index path] within the container; null when none.
        textPos: function (node, container) {
            if (!node || !container || node === container)
                return null;
            var target = node;
            if (nodeTypeOf(node) !== 3 && firstChildOf(node)) {
                target = ops.firstText(node);
                if (!target) {
                    target = node;
                    while (lastChildOf(target))
                        target = lastChildOf(target);
                }
            }
            var count = 0, found = false;
            function walk(parent) {
                var path = null;
                for (var i = 0, c = firstChildOf(parent); c && !found; c = nextSiblingOf(c), i++) {
                    if (c === target) {
                        found = true;
                        return [i];
                    }
                    if (nodeTypeOf(c) === 3) {
                        count += textLengthOf(c);
                    } else {
                        var inner = walk(c);
                        if (found)
                            return concat([i], inner);
                    }
                }
                return path;
            }
            var p = walk(container);
            return [count, found ? p : []];
        },
        // [characters, path] of a DOM boundary. An element container's offset counts the text of
        // its first children (a child count is no character count).
        boundaryIndex: function (container, node, offset) {
            if (!node)
                return [0, []];
            var base = node === container ? [0, []] : (ops.textPos(node, container) || [0, []]);
            if (nodeTypeOf(node) === 3)
                return [base[0] + offset, base[1]];
            var before = 0;
            for (var i = 0, c = firstChildOf(node); c && i < offset; c = nextSiblingOf(c), i++)
                before += nodeTypeOf(c) === 3 ? textLengthOf(c) : ops.textLen(c);
            return [base[0] + before, base[1]];
        },
        textRangeForDOMRange: function (range, container) {
            if (!range || !container)
                return null;
            return [ops.boundaryIndex(container, gm(range, 'startContainer'), gm(range, 'startOffset')),
                    ops.boundaryIndex(container, gm(range, 'endContainer'), gm(range, 'endOffset'))];
        },
        rangeForTextRange: function (doc, container, L, E, sp, ep) {
            var r = cm(doc, 'createRange', []), count = 0, sDone = false, eDone = false;
            sp = sp || [];
            ep = ep || [];
            function candidate(c, X, path, st, d, cnt, n) {
                var lastStep = d === path.length - 1 && st === 'on';
                if (!(lastStep || X < cnt + n || (st === 'after' && X === cnt + n)))
                    return -1;
                if (nodeTypeOf(c) === 3) {
                    var off = X - min(cnt, X);
                    return off > textLengthOf(c) ? -1 : off;
                }
                return ops.firstText(c) ? -1 : 0;
            }
            function visit(node, d, ps, pe) {
                var kids = childNodesOf(node), kidCount = childCountOf(kids);
                var sEntry = sp.length > d && sp[d] < kidCount, eEntry = ep.length > d && ep[d] < kidCount;
                for (var i = 0; i < kidCount && !(sDone && eDone); i++) {
                    var c = itemOf(kids, i);
                    var ss = ps === 'before' ? 'before' : (ps === 'after' || !sEntry ? 'after' : (i === sp[d] ? 'on' : (i < sp[d] ? 'before' : 'after')));
                    var es = pe === 'before' ? 'before' : (pe === 'after' || !eEntry ? 'after' : (i === ep[d] ? 'on' : (i < ep[d] ? 'before' : 'after')));
                    var n = nodeTypeOf(c) === 3 ? textLengthOf(c) : 0;
                    if (!sDone) {
                        var so = candidate(c, L, sp, ss, d, count, n);
                        if (so >= 0) {
                            cm(r, 'setStart', [c, so]);
                            sDone = true;
                        }
                    }
                    if (sDone && !eDone) {
                        var eo = candidate(c, E, ep, es, d, count, n);
                        if (eo >= 0) {
                            cm(r, 'setEnd', [c, eo]);
                            eDone = true;
                        }
                    }
                    count += n;
                    if (sDone && eDone)
                        return;
                    if (nodeTypeOf(c) !== 3)
                        visit(c, d + 1, ss, es);
                }
            }
            visit(container, 0, 'on', 'on');
            if (!(sDone && eDone) && L === 0 && E === 0) {
                cm(r, 'setStart', [container, 0]);
                cm(r, 'setEnd', [container, 0]);
            }
            return r;
        },
        rangeForChars: function (container, loc, len) {
            if (!container || !ownerDocumentOf(container) || loc < 0)
                return null;
            var T = ops.textLen(container);
            if (!(loc < T))
                return null;
            if (loc + len > T)
                len = T - loc;
            var E = loc + len, c = 0, sDone = false, eDone = false, r = cm(ownerDocumentOf(container), 'createRange', []);
            (function walk(node) {
                for (var k = firstChildOf(node); k && !(sDone && eDone); k = nextSiblingOf(k)) {
                    var n = nodeTypeOf(k) === 3 ? textLengthOf(k) : 0;
                    if (!sDone && c + n >= loc) {
                        cm(r, 'setStart', [k, loc - min(c, loc)]);
                        sDone = true;
                    }
                    if (sDone && !eDone && c + n >= E) {
                        cm(r, 'setEnd', [k, E - min(c, E)]);
                        eDone = true;
                    }
                    c += n;
                    if (nodeTypeOf(k) !== 3 && !(sDone && eDone))
                        walk(k);
                }
            })(container);
            if (!(sDone && eDone) && loc === 0 && len === 0) {
                cm(r, 'setStart', [container, 0]);
                cm(r, 'setEnd', [container, 0]);
            }
            return r;
        },
        // ---- the selection as the editing reads and sets it (VTLEditingWebView::selectionFacts) ----
        // What a step of the text editing asks about a range, in one call: `range` (null: the
        // document's selection, its first range), its boundaries and the outermost element marked
        // editable holding its start; with o.ed whether its start is editable; with o.pos the text
        // positions in that element and the paragraph elements (divs carrying o.para) of its ends;
        // with o.text the start text node's length, its first o.text characters, and whether it is
        // the element's last; with o.cmp whether the range equals that one (then with
        // o.clone a copy of the range when it does not).
        selectionFacts: function (doc, range, o) {
            doc = doc || document;
            var f = {}, r = range, cmp = gm(o, 'cmp') || null;
            if (!r) {
                var sel = doc ? cmOr(doc, 'getSelection', [], null) : null;
                r = sel && gm(sel, 'rangeCount') > 0 ? cm(sel, 'getRangeAt', [0]) : null;
            }
            if (!r) {
                setKey(f, 'eq', !cmp);
                return f;
            }
            var sc = gm(r, 'startContainer'), ec = gm(r, 'endContainer'), so = gm(r, 'startOffset'), eo = gm(r, 'endOffset');
            setKey(f, 'r', r);
            setKey(f, 'c', gm(r, 'collapsed'));
            setKey(f, 'sc', sc);
            setKey(f, 'so', so);
            setKey(f, 'ec', ec);
            setKey(f, 'eo', eo);
            var el = nodeTypeOf(sc) === 1 ? sc : parentElementOf(sc), host = null, para = gm(o, 'para');
            // The engine brings its style up to date to answer (after an edit, a recalculation).
            if (gm(o, 'ed'))
                setKey(f, 'ed', !!(el && gm(el, 'isContentEditable')));
            // The host as the attributes mark it; an element marked otherwise ends the search.
            for (var h = el; h; h = parentElementOf(h)) {
                var v = getAttr(h, 'contenteditable');
                if (v === null || v === undefined)
                    continue;
                v = lower(toStr(v));
                if (v !== '' && v !== 'true' && v !== 'plaintext-only')
                    break;
                host = h;
            }
            if (host) {
                var hp = parentElementOf(host);
                setKey(f, 'h', host);
                setKey(f, 'hid', getAttr(host, 'id'));
                setKey(f, 'hpid', hp ? getAttr(hp, 'id') : null);
                if (gm(o, 'pos'))
                    setKey(f, 't', [ops.boundaryIndex(host, sc, so), ops.boundaryIndex(host, ec, eo)]);
            }
            function paragraphOf(node) {
                for (var p = node && nodeTypeOf(node) === 1 ? node : parentElementOf(node); p; p = parentElementOf(p))
                    if (tag(p) === 'div' && cm(p, 'hasAttribute', [toStr(para)]))
                        return p;
                return null;
            }
            if (gm(o, 'pos') && para) {
                var sp = paragraphOf(sc), ep = sc === ec ? sp : paragraphOf(ec);
                setKey(f, 'sp', sp);
                setKey(f, 'spid', sp ? getAttr(sp, 'id') : null);
                if (ep !== sp) {
                    setKey(f, 'ep', ep);
                    setKey(f, 'epid', ep ? getAttr(ep, 'id') : null);
                }
            }
            var textLimit = gm(o, 'text');
            if (textLimit && nodeTypeOf(sc) === 3) {
                setKey(f, 'sln', textLengthOf(sc));
                setKey(f, 'st', textLengthOf(sc) <= textLimit ? dataOf(sc) : substring(dataOf(sc), 0, textLimit));
                setKey(f, 'sl', !!host && ops.lastText(host) === sc);
            }
            if (gm(o, 'ovf'))
                setKey(f, 'ovf', !!host && ops.editBoxOverflows(host));
            var same = false;
            if (cmp) {
                // Range.START_TO_START and END_TO_END; ranges of another document compare unequal.
                try {
                    same = cm(r, 'compareBoundaryPoints', [0, cmp]) === 0 && cm(r, 'compareBoundaryPoints', [2, cmp]) === 0;
                } catch (e) {
                    same = false;
                }
                setKey(f, 'eq', same);
            }
            if (gm(o, 'clone') && !same)
                setKey(f, 'k', cm(r, 'cloneRange', []));
            return f;
        },
        // Selects `range` (null: nothing) and answers the facts of the selection the engine made of it.
        selectRangeFacts: function (doc, range, o) {
            doc = doc || document;
            var sel = doc ? cmOr(doc, 'getSelection', [], null) : null;
            if (!sel)
                return null;
            cm(sel, 'removeAllRanges', []);
            if (range)
                cm(sel, 'addRange', [range]);
            return ops.selectionFacts(doc, null, o);
        },
        // Selects the text positions [L, E] of `container` (as rangeForTextRange finds them) and
        // answers the facts; null when they name no place inside the container's document.
        selectTextFacts: function (doc, container, L, E, sp, ep, o) {
            doc = doc || ownerDocumentOf(container);
            if (!doc || !container)
                return null;
            var r = ops.rangeForTextRange(doc, container, L, E, sp, ep);
            if (!r || nodeTypeOf(gm(r, 'startContainer')) === 9)
                return null;
            return ops.selectRangeFacts(doc, r, o);
        },
        isEmptyLine: function (node) {
            if (!node)
                return false;
            var k = childNodesOf(node), n = childCountOf(k);
            if (n === 2)
                return nodeTypeOf(itemOf(k, 0)) === 1 && tag(itemOf(k, 0)) === 'br' && nodeTypeOf(itemOf(k, 1)) === 3 && dataOf(itemOf(k, 1)) === '\n';
            return n === 1 ? ops.isEmptyLine(itemOf(k, 0)) : false;
        },
        rangeAtEdge: function (container, range, atEnd) {
            if (!container || !range)
                return false;
            var node = atEnd ? gm(range, 'endContainer') : gm(range, 'startContainer'), ok;
            if (atEnd)
                ok = nodeTypeOf(node) === 3 ? textLengthOf(node) === gm(range, 'endOffset') : true;
            else
                ok = gm(range, 'startOffset') === 0;
            for (var prev = node, up = parentElementOf(node); ok && node !== container && up && up !== container; prev = up, up = parentElementOf(up))
                if ((atEnd ? lastChildOf(up) : firstChildOf(up)) !== prev)
                    ok = false;
            return ok;
        },
