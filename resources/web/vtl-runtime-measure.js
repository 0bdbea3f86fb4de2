// Operations of the runtime (part of its `ops` in vtl-runtime.js, in place of the line that
// includes this file): the text flow of the text boxes, measured line by line, and a box's text
// laid into the flow view.
        // ---- text flow of the text boxes (src/text/VTLContentTextFlowMeasure) ----
        // Line boxes of a node: the client rectangles of its text nodes' contents, in document
        // order. Every read of the flow goes through here: a line is recognised later by equality
        // with one of these rectangles.
        // `byNode` (a Map), when given, takes the [first, end) indexes of each text node's boxes in
        // the list, for reads of the same layout that would ask again.
        // `top`, when given, counts empty lines below it (see flowTextRects).
        flowLineBoxes: function (node, byNode, top) {
            var list = [];
            if (!node)
                return list;
            var r = cm(gm(node, 'ownerDocument') || node, 'createRange', []);
            function add(t) {
                var rs = flowTextRects(r, t, top), from = list.length;
                for (var i = 0, n = rectCountOf(rs); i < n; i++)
                    push(list, rectAt(rs, i));
                if (byNode)
                    mapSet(byNode, t, [from, list.length]);
            }
            if (nodeTypeOf(node) === 3) {
                add(node);
                return list;
            }
            eachTextNodeBelow(node, add);
            return list;
        },
        // Measures the text element of one box laid out alone in the flow view. `o`: mode "fit"
        // (the break after the last line inside the element) or "breaks" (the break at the end of
        // every visual line); fx, fw: the frame's x and width to probe in (null: the element's);
        // text: the asset's text from the box's start, at least one character past the poured text;
        // tries: the most caret probes for one break; next: false when "fit" need not find the end
        // of the line after the break. Positions are characters from the element's
        // start; null where none was found. "fit" answers { lines, last, end, next }: last < 0 when
        // no line fits, last === lines - 1 when all do (the counts of a long pouring read near the
        // box's bottom stand for more fragments, see measureWithin).
        flowMeasure: function (el, o) {
            if (!el || !el.getBoundingClientRect)
                return null;
            var doc = gm(el, 'ownerDocument'), b = cm(el, 'getBoundingClientRect', []);
            var F = { x: b.left, y: b.top, w: b.width, h: b.height };
            var fx = typeof o.fx === 'number' ? o.fx : F.x, fw = typeof o.fw === 'number' ? o.fw : F.w;
            // A long pouring is read only near the box's bottom (flowMeasureWindow); when that does
            // not hold the answer, every line is read.
            var answer = o.mode === 'breaks' ? undefined : measureWithin(flowMeasureWindow(el, F.y + F.h));
            return answer !== undefined ? answer : measureWithin(null);
            // `win`: the top-level nodes of the text element whose lines are read ({ from, to, kids }),
            // null for all of them. Answers undefined when the window does not hold the answer.
            function measureWithin(win) {
                var edge = false;
                // The line boxes (flowLineBoxes' list, the fragments of every text node in document
                // order) are read lazily: each text node's rectangle list is taken once, its length
                // giving every fragment's index, and a fragment's numbers are read once, when a step
                // below looks at it. The bisection and the probes look at a few lines near the box's
                // bottom; reading every line cost more than all the rest of the measurement.
                var lists = [], firsts = [], spanOf = new MapC(), count = 0, read = new MapC(), lines = new MapC(), i;
                // The fit counts empty paragraphs as the lines they are; the breaks of every line leave
                // them out, as the release output expects.
                var emptyTop = o.mode === 'breaks' ? undefined : el;
                (function () {
                    var r = cm(doc || el, 'createRange', []);
                    function add(t) {
                        var rs = flowTextRects(r, t, emptyTop), n = rectCountOf(rs);
                        push(lists, rs);
                        push(firsts, count);
                        mapSet(spanOf, t, [count, count + n]);
                        count += n;
                    }
                    if (!win) {
                        eachTextNodeBelow(el, add);
                        return;
                    }
                    for (var k = win.from, kids = childNodesOf(el); k <= win.to; k++) {
                        var c = nodeAt(kids, k);
                        if (nodeTypeOf(c) === 3)
                            add(c);
                        else
                            eachTextNodeBelow(c, add);
                    }
                })();
                // Fragment i: { left, top, width, height, bottom } as its client rectangle had them.
                function V(i) {
                    var v = mapGet(read, i);
                    if (v !== undefined)
                        return v;
                    var lo = 0, hi = firsts.length - 1;
                    while (lo < hi) {
                        var mid = (lo + hi + 1) >> 1;
                        if (firsts[mid] <= i)
                            lo = mid;
                        else
                            hi = mid - 1;
                    }
                    // Lists without fragments share their index with the next one.
                    while (lo > 0 && i >= firsts[lo] + rectCountOf(lists[lo]))
                        lo--;
                    var c = rectAt(lists[lo], i - firsts[lo]);
                    v = { left: c.left, top: c.top, width: c.width, height: c.height, bottom: c.bottom };
                    mapSet(read, i, v);
                    return v;
                }
                // Whether fragment i starts a visual line (else it continues the one of fragment i - 1).
                function startsLine(i) {
                    if (i === 0)
                        return true;
                    var v = V(i), p = V(i - 1);
                    var lower = v.top > p.top && v.bottom > p.bottom;
                    return !(!lower && p.left < v.left && v.left <= p.left + p.width);
                }
                // Fragment i as a line { x, y, w, h }: fragments of one visual line share the smallest
                // bottom among them; a fragment without width counts one wide.
                function L(i) {
                    var q = mapGet(lines, i);
                    if (q !== undefined)
                        return q;
                    var s = i, e = i + 1, k, bottom = 0;
                    while (!startsLine(s))
                        s--;
                    while (e < count && !startsLine(e))
                        e++;
                    // A line at an edge of the window may go on in the fragments left unread.
                    if (win && ((s === 0 && win.from > 0) || (e === count && win.to < win.kids - 1)))
                        edge = true;
                    for (k = s; k < e; k++) {
                        var v = V(k), c = { x: v.left, y: v.top, w: v.width, h: v.height };
                        bottom = k === s ? c.y + c.h : min(bottom, c.y + c.h);
                        if (c.w === 0)
                            c.w = 1.0;
                        mapSet(lines, k, c);
                    }
                    for (k = s; e - s >= 2 && k < e; k++) {
                        c = mapGet(lines, k);
                        c.h = bottom - c.y;
                    }
                    return mapGet(lines, i);
                }
                // Whether the node's line boxes hold fragment i's box, and its first box.
                function nodeHolds(node, i) {
                    var q = V(i), span = nodeTypeOf(node) === 3 ? mapGet(spanOf, node) : undefined;
                    if (span === undefined)
                        return holds(ops.flowLineBoxes(node, undefined, emptyTop), q);
                    if (span[0] <= i && i < span[1] && sameRect(q, q))
                        return true;
                    for (var k = span[0]; k < span[1]; k++)
                        if (sameRect(V(k), q))
                            return true;
                    return false;
                }
                function firstBoxOf(node) {
                    var span = nodeTypeOf(node) === 3 ? mapGet(spanOf, node) : undefined;
                    return span === undefined ? ops.flowLineBoxes(node, undefined, emptyTop)[0] : span[0] < span[1] ? V(span[0]) : undefined;
                }

                function sameRect(a, q) {
                    return a.left === q.left && a.top === q.top && a.width === q.width && a.height === q.height;
                }
                function holds(list, q) {
                    for (var k = 0; k < list.length; k++)
                        if (sameRect(list[k], q))
                            return true;
                    return false;
                }
                function outermost(node) {
                    while (parentOf(node) && nodeTypeOf(parentOf(node)) === 1 && childCountOf(childNodesOf(parentOf(node))) === 1)
                        node = parentOf(node);
                    return node;
                }
                var tries = o.tries > 0 ? o.tries : 8, text = typeof o.text === 'string' ? o.text : '';
                // The character position of the break at the end of line i.
                function breakAt(i) {
                    var q = L(i);
                    if (!text.length || q.w < 0)
                        return null;
                    var px = min(q.x + q.w, fx + fw) - 1, py = q.y + q.h * 0.5, r = null, off = [], offWas = [];
                    for (var t = 0; t < tries; t++) {
                        var cr = cm(doc, 'caretRangeFromPoint', [px, py]);
                        if (!cr)
                            break;
                        var sc = gm(cr, 'startContainer');
                        if (nodeHolds(sc, i)) {
                            // An empty paragraph: the end of its text.
                            if (nodeTypeOf(sc) === 1 && tag(sc) === 'div' && firstChildOf(sc) && tag(firstChildOf(sc)) === 'br') {
                                var lt = ops.lastText(sc);
                                if (lt) {
                                    cm(cr, 'setStart', [lt, lt.length]);
                                    cm(cr, 'collapse', [true]);
                                }
                            }
                            r = cr;
                            break;
                        }
                        var top = outermost(sc);
                        if (nodeTypeOf(top) === 3) {
                            r = cr;
                            break;
                        }
                        // The probe hit an element in the way: let the next one pass through it. The
                        // same element twice means the engine will not move on.
                        if (nodeTypeOf(top) !== 1 || !top.style || indexOf(off, top) >= 0)
                            break;
                        push(off, top);
                        push(offWas, [top.style.getPropertyValue('-webkit-user-select'), top.style.getPropertyPriority('-webkit-user-select')]);
                        top.style.setProperty('-webkit-user-select', 'none', 'important');
                        var first = firstBoxOf(sc);
                        if (py < (first ? first.top + first.height * 0.5 : 0))
                            px = fx + fw - 1;
                    }
                    // Given back as they were: the view keeps its nodes for the next pouring.
                    for (t = 0; t < off.length; t++) {
                        if (offWas[t][0])
                            off[t].style.setProperty('-webkit-user-select', offWas[t][0], offWas[t][1]);
                        else
                            off[t].style.removeProperty('-webkit-user-select');
                    }
                    if (!r)
                        return null;
                    // An empty line ends after its line feed, wherever in it the probe landed.
                    var empty = emptyTop === undefined ? null : flowEmptyLineOf(gm(r, 'startContainer'), el);
                    if (empty) {
                        var et = ops.lastText(empty);
                        cm(r, 'setStart', [et, textLengthOf(et)]);
                        cm(r, 'collapse', [true]);
                    }
                    var m = ops.boundaryIndex(el, gm(r, 'startContainer'), gm(r, 'startOffset'))[0];
                    if (gm(r, 'startContainer') === gm(r, 'endContainer') && ops.isEmptyLine(gm(r, 'startContainer')))
                        m += 1;
                    if (!(m > 0))
                        return null;
                    // White space at the break belongs to the line it ends.
                    var ch = m < text.length ? text[m] : '';
                    if (ch === ' ' || ch === '\t' || ch === '\u00a0' || ch === '\u3000' || (ch >= '\u2000' && ch <= '\u200a') || ch === '\u202f' || ch === '\u205f' || ch === '\u1680')
                        m += 1;
                    return m;
                }

                if (o.mode === 'breaks') {
                    var ends = [];
                    for (i = 0; i < count; i++)
                        if (i === count - 1 || L(i + 1).y + L(i + 1).h > L(i).y + L(i).h)
                            push(ends, breakAt(i));
                    return { lines: count, ends: ends };
                }
                var lo = 0, hi = count - 1;
                while (lo <= hi) {
                    var mid = (lo + hi) >> 1, top2 = max(F.y, L(mid).y);
                    if (fw > 0 && F.w > 0 && F.h > 0 && top2 + max(L(mid).h, 1.0) <= F.y + F.h)
                        lo = mid + 1;
                    else
                        hi = mid - 1;
                }
                // The end of the visual line after the break: the break cannot change while the text up
                // to there does not (null: not found, that line is the last one poured, or not asked
                // for: o.next false).
                var j = hi + 1;
                while (o.next !== false && j < count - 1 && !(L(j + 1).y + L(j + 1).h > L(j).y + L(j).h))
                    j++;
                // The window holds the answer when it holds a fragment that fits and one that does not,
                // the line after the break ends inside it and no line looked at reached its edges;
                // the fragments left unread count as one on either side.
                var before = 0, after = 0;
                if (win) {
                    before = win.from > 0 ? 1 : 0;
                    after = win.to < win.kids - 1 ? 1 : 0;
                    if (edge || (before && hi < 0) || (after && (hi >= count - 1 || (o.next !== false && j >= count - 1))))
                        return undefined;
                }
                var answer = { lines: count + before + after, last: hi < 0 ? hi : hi + before,
                               end: hi >= 0 && hi < count - 1 ? breakAt(hi) : null,
                               next: o.next !== false && j < count - 1 ? breakAt(j) : null };
                return edge ? undefined : answer;
            }
        },
        // The break of a box that ends inside a word, moved back until the hyphen the editor adds
        // after its last character (ins[data-synthesized-hyphen]) shares the last line with that
        // character: never a line holding the hyphen alone. Probes insert the hyphen into the laid
        // out text and take it out again (the text nodes stay the pouring's). `o`: end (the break),
        // from (the first position to try), splits (the positions from..end at which a break
        // splits a word), hyphen (its text). Answers the position (one that splits no word needs
        // no hyphen), or null when none on that line holds it.
        flowHyphenFit: function (root, textId, o) {
            var doc = root ? root.ownerDocument : null, el = doc ? byId(doc, toStr(textId)) : null;
            if (!el || !(o.end > 0) || !isArray(o.splits))
                return null;
            function charAt(p) {
                var c = 0, found = null;
                (function walk(node) {
                    for (var k = node.firstChild; k && !found; k = k.nextSibling) {
                        if (k.nodeType !== 3) {
                            walk(k);
                        } else if (p < c + k.length) {
                            found = [k, p - c];
                        } else {
                            c += k.length;
                        }
                    }
                })(el);
                return found;
            }
            function lastRect(node, a, b) {
                var r = doc.createRange();
                r.setStart(node, a);
                r.setEnd(node, b);
                var rs = r.getClientRects();
                return rs.length ? rs[rs.length - 1] : null;
            }
            function overlapping(a, b) {
                return min(a.bottom, b.bottom) - max(a.top, b.top) > min(a.height, b.height) * 0.5;
            }
            // The hyphen also ends inside the element's content box: a word that overflows by its
            // hyphen keeps it on the line here, not where the hyphen ends the element's text.
            var eb = el.getBoundingClientRect(), cs = computedOf(window, el, null);
            var right = eb.right - (parseNumber(cs.paddingRight) || 0) - (parseNumber(cs.borderRightWidth) || 0);
            var line = null;
            for (var p = o.end; p > 0 && p >= o.from; p--) {
                var at = charAt(p - 1), ch = at ? lastRect(at[0], at[1], at[1] + 1) : null;
                if (!ch)
                    return null;
                if (!line)
                    line = ch;
                else if (!overlapping(ch, line))
                    return null;
                if (indexOf(o.splits, p) < 0)
                    return p;
                var t = at[0], k = at[1] + 1, rest = k < t.length ? t.splitText(k) : null;
                var ins = createEl(doc, 'ins');
                setAttr(ins, 'data-synthesized-hyphen', '');
                ins.appendChild(doc.createTextNode(toStr(o.hyphen)));
                t.parentNode.insertBefore(ins, rest || t.nextSibling);
                var h = lastRect(ins.firstChild, 0, ins.firstChild.length), c2 = lastRect(t, k - 1, k);
                t.parentNode.removeChild(ins);
                if (rest) {
                    t.appendData(rest.data);
                    rest.parentNode.removeChild(rest);
                }
                if (h && c2 && overlapping(h, c2) && h.right <= right + 0.5 && (h.left >= c2.right - 1 || h.right <= c2.left + 1))
                    return p;
            }
            return null;
        },
        // One box laid out alone in the flow view and measured, in one call. `root` and `sheet`: the
        // view's content root and style sheet, emptied when `p.prepare` and given the box's
        // `p.nodes` and `p.rules` ([[selector, declarations], ...]) and the two inline styles of
        // the measurement (`p.textStyle`, `p.boxStyle`, appended to the elements' own). Then the
        // text element takes `p.chunks` (HTML of growing parts of the range, see pourInto) in turn
        // until its content overflows `p.limit` times the box's height; `p.measure`: the options of
        // flowMeasure (its text whole or as a change of the last, see flowTextOf), run when the
        // chunks are done. Answers { chunk: index of the last chunk poured (-1: none), more: all
        // chunks poured without overflow, nodes: the text element's top-level nodes, fit:
        // flowMeasure's answer (null when more) }, { stale: true } when a change no longer applies,
        // or null when the box's elements are missing.
        flowLayBox: function (root, sheet, p) {
            var doc = root ? gm(root, 'ownerDocument') : null;
            if (!doc)
                return null;
            // The text first: a stale request changes nothing.
            var text = p.measure ? flowTextOf(p.measure.text) : '';
            if (text === null)
                return { stale: true };
            flowText = text;
            if (p.measure)
                defData(p.measure, 'text', text);
            if (p.prepare) {
                flowPoured = null;
                ops.removeAll(root);
                ops.clearSheet(sheet);
                ops.appendChildren(root, p.nodes);
                ops.addRules(sheet, p.rules);
            }
            var el = byId(doc, toStr(p.textId)), box = byId(doc, toStr(p.boxId));
            if (!el || !box || !(el instanceof HTMLElementC) || !(box instanceof HTMLElementC))
                return null;
            if (p.prepare) {
                setAttr(el, 'style', styleText(styleOf(el)) + toStr(p.textStyle));
                setAttr(box, 'style', styleText(styleOf(box)) + toStr(p.boxStyle));
            }
            // Heights are read only where another chunk could follow: each read lays the page out.
            // The box's own height is set by its frame, not by its text: read with the first
            // chunk in, it takes the same layout as the text's height (read before, it would lay
            // out the last measurement's text once more).
            var chunk = -1, more = false, last = p.chunks.length - 1, limit = -1;
            for (var i = 0; i <= last; i++) {
                if (!pourInto(el, p.chunks[i]))
                    return { stale: true };
                chunk = i;
                if (i === last && !p.open)
                    break;
                if (limit < 0)
                    limit = p.limit * offsetHeightOf(box);
                if (scrollHeightOf(el) > limit)
                    break;
                more = i === last;
            }
            return { chunk: chunk, more: more, nodes: flowPoured ? flowPoured.nodes.length : -1,
                     fit: more ? null : ops.flowMeasure(el, p.measure) };
        },
