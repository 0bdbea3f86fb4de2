// Font faces of runs: the marks of missing faces, their restoration once the face can be found,
// and the hand-over of styled runs to a text box's font.
#include "text/VTLContentTextFormatArray.h"
#include "text/VTLContentTextFormatKeys.h"
#include "text/VTLContentTextFormatList.h"

namespace {

using FormatArray = VTLContentTextFormatList::FormatArray;

// The first asset whose global identifier or full font name is `face`.
VTLTextFontAssetPtr fontAssetForFace(const VTLTextFontAssetList* assets, const QString& face)
{
    // An empty name is turned away here so that it cannot match an asset whose own identifier or
    // full name is empty.
    if (!assets || face.isEmpty())
        return nullptr;
    for (const VTLTextFontAssetPtr& asset : *assets) {
        if (asset && (asset->globalIdentifier() == face || asset->fullFontName() == face))
            return asset;
    }
    return nullptr;
}

// Counterpart of withoutParagraphKeys: between them the two split a dictionary without losing a
// key, which is what lets a run be cut while its paragraph keys stay over the full range.
QVariantMap onlyParagraphKeys(const QVariantMap& attributes)
{
    QVariantMap result;
    for (const QString& key : VTLContentTextFormatAllParagraphRelatedFormatKeys()) {
        if (const auto it = attributes.constFind(key); it != attributes.constEnd())
            result.insert(key, it.value());
    }
    return result;
}

QVariantMap withoutParagraphKeys(const QVariantMap& attributes)
{
    QVariantMap result = attributes;
    for (const QString& key : VTLContentTextFormatAllParagraphRelatedFormatKeys())
        result.remove(key);
    return result;
}

bool holdsParagraphKey(const QVariantMap& attributes)
{
    for (const QString& key : VTLContentTextFormatAllParagraphRelatedFormatKeys()) {
        if (attributes.contains(key))
            return true;
    }
    return false;
}

bool faceUnrelatedToBox(const QVariantMap& attributes)
{
    return VTLContentTextFormatValueIsTrue(attributes.value(kVTLContentTextFormatTempFaceUnrelatedToBox));
}

// The run over `start, end` with C's character attributes under F's, without the missing mark.
VTLContentTextFormatPtr unmarkedPiece(const VTLContentTextFormat& c, const VTLContentTextFormat& f, quint64 start,
                                      quint64 end)
{
    // C's paragraph keys are left out because the caller keeps them in a run of their own;
    // paragraph keys that F holds still come in with the merge.
    VTLContentTextFormatPtr piece = VTLContentTextFormat::createFast(start, end, withoutParagraphKeys(c.formatAttributes()));
    piece->mergeWithFormat(f);
    // The mark is taken out after the merge, so it goes whichever of the two runs brought it.
    QVariantMap attributes = piece->formatAttributes();
    attributes.remove(kVTLContentTextFormatTempMissingFontFace);
    piece->setFormatAttributes(attributes);
    return piece;
}

} // namespace

// Works in both directions: a marked run gets its face back once the name can be found, and an
// unmarked run whose face cannot be found gets the mark and the substitute. Changed runs are
// replaced by new ones, so this list keeps its content. With nothing changed the list itself is
// returned, which requires that it is already owned by a shared pointer.
VTLContentTextFormatListPtr VTLContentTextFormatList::refreshFontFacesWithFontAssets(const VTLTextFontAssetList* fontAssets)
{
    const FormatArray runs = formats();
    FormatArray result;
    result.reserve(runs.size());
    bool changed = false;
    for (const VTLContentTextFormatPtr& run : runs) {
        const QVariantMap& attributes = run->formatAttributes();
        const auto missing = attributes.constFind(kVTLContentTextFormatTempMissingFontFace);
        if (missing != attributes.constEnd()) {
            // The wanted name is read from the mark, since the font face key holds the substitute
            // while the mark is set.
            const QString name = missing.value().toString();
            QString face = VTLContentTextFormatAvailableFontName(name);
            if (face.isEmpty()) {
                // The asset may have matched by its full name, but its global identifier is what
                // gets stored.
                if (const VTLTextFontAssetPtr asset = fontAssetForFace(fontAssets, name))
                    face = asset->globalIdentifier();
            }
            if (face.isEmpty()) {
                result.append(run);
                continue;
            }
            QVariantMap restored = attributes;
            restored.insert(kVTLContentTextFormatFontFace, face);
            // This flag makes the later steps treat the face as the run's own: splitting lets it
            // override a missing mark, and annotating leaves the face in place.
            restored.insert(kVTLContentTextFormatTempFaceUnrelatedToBox, true);
            restored.remove(kVTLContentTextFormatTempMissingFontFace);
            result.append(VTLContentTextFormat::createFast(run->startIdx(), run->endIdx(), restored));
            changed = true;
            continue;
        }
        const auto face = attributes.constFind(kVTLContentTextFormatFontFace);
        if (face == attributes.constEnd()) {
            result.append(run);
            continue;
        }
        const QString name = face.value().toString();
        // These are the same two lookups as for restoring, so with unchanged fonts a run marked
        // here is not restored by the next call.
        if (!VTLContentTextFormatAvailableFontName(name).isEmpty() || fontAssetForFace(fontAssets, name)) {
            result.append(run);
            continue;
        }
        // Shown with the substitute; the stored name stays as written and fontconfig draws it.
        QVariantMap marked = attributes;
        // From here on the mark is the only place in the run that holds the original name.
        marked.insert(kVTLContentTextFormatTempMissingFontFace, name);
        marked.insert(kVTLContentTextFormatFontFace, kVTLContentTextFormatMissingFontSubstituteFace);
        result.append(VTLContentTextFormat::createFast(run->startIdx(), run->endIdx(), marked));
        changed = true;
    }
    if (!changed)
        return std::static_pointer_cast<VTLContentTextFormatList>(shared_from_this());
    return create(result);
}

// Works on a sorted copy and stores it at the end. Each marked run C is compared with the runs F
// that overlap it: an F of the same range is joined with C, and an F with a face of its own cuts C
// into pieces.
void VTLContentTextFormatList::splitMissingFontFaceFormatsIfNeeded()
{
    FormatArray w = formats();
    // The order by start is what allows the inner loop to stop at the first run beginning at or
    // after C's end.
    VTLContentTextFormatArraySort(w);
    const auto insertSorted = [&w](const VTLContentTextFormatPtr& run) {
        const int at = VTLContentTextFormatArrayInsertionIndex(w, *run);
        w.insert(at, run);
        return at;
    };
    // Removal goes by pointer, not by content. C and F are held by their own shared pointers, so
    // they stay readable after leaving the array.
    const auto remove = [&w](const VTLContentTextFormatPtr& run) { w.removeOne(run); };

    for (int ci = 0; ci < w.size(); ++ci) {
        VTLContentTextFormatPtr c = w.at(ci);
        if (!c->formatAttributes().contains(kVTLContentTextFormatTempMissingFontFace))
            continue;
        // Starts from the front, as a run that begins before C can still reach into it.
        for (int fi = 0; fi < w.size(); ++fi) {
            const VTLContentTextFormatPtr f = w.at(fi);
            if (f == c || f->endIdx() <= c->startIdx())
                continue;
            if (f->startIdx() >= c->endIdx())
                break;
            if (f->startIdx() == c->startIdx() && f->endIdx() == c->endIdx()) {
                // Such a run stays separate. This also keeps the paragraph run split off below
                // from being joined again as the scan goes on.
                if (holdsParagraphKey(f->formatAttributes()))
                    continue;
                VTLContentTextFormatPtr joined = VTLContentTextFormat::createFast(
                    c->startIdx(), c->endIdx(), withoutParagraphKeys(c->formatAttributes()));
                joined->mergeWithFormat(*f);
                if (faceUnrelatedToBox(joined->formatAttributes())) {
                    QVariantMap attributes = joined->formatAttributes();
                    attributes.remove(kVTLContentTextFormatTempMissingFontFace);
                    joined->setFormatAttributes(attributes);
                }
                remove(c);
                remove(f);
                insertSorted(joined);
                // A paragraph's own keys stay with a run of their own rather than vanish with C.
                if (const QVariantMap paragraph = onlyParagraphKeys(c->formatAttributes()); !paragraph.isEmpty())
                    insertSorted(VTLContentTextFormat::createFast(c->startIdx(), c->endIdx(), paragraph));
                // The removals and insertions have shifted the positions, so the scan resumes from
                // where the joined run now stands.
                fi = int(w.indexOf(joined));
                c = joined;
                if (!c->formatAttributes().contains(kVTLContentTextFormatTempMissingFontFace))
                    break;
                continue;
            }
            if (!faceUnrelatedToBox(f->formatAttributes()))
                continue;
            // F's face is its own inside C: C's text outside F keeps the mark, F's text loses it.
            const bool fInsideC = f->startIdx() >= c->startIdx() && f->endIdx() <= c->endIdx();
            // For C over 0 to 10 and F over 4 to 7, C's attributes stay on 0 to 4 and 7 to 10, and
            // 4 to 7 gets the merged piece. With F over 4 to 12 the overlap is 4 to 10 and F
            // itself stays in the list.
            const quint64 innerStart = qMax(c->startIdx(), f->startIdx());
            const quint64 innerEnd = qMin(c->endIdx(), f->endIdx());
            FormatArray pieces;
            // The paragraph keys keep the whole range of C, because the pieces below are made
            // without them.
            if (c->formatIsBlockElement() || c->formatAttributes().contains(kVTLContentTextFormatParagraphEmpty))
                pieces.append(VTLContentTextFormat::createFast(c->startIdx(), c->endIdx(), onlyParagraphKeys(c->formatAttributes())));
            const QVariantMap outside = withoutParagraphKeys(c->formatAttributes());
            // The comparison avoids an empty piece when F starts at or before C. Outer pieces are
            // shorter than C, so the repeated visits come to an end.
            if (c->startIdx() < innerStart)
                pieces.append(VTLContentTextFormat::createFast(c->startIdx(), innerStart, outside));
            if (innerEnd < c->endIdx())
                pieces.append(VTLContentTextFormat::createFast(innerEnd, c->endIdx(), outside));
            pieces.append(unmarkedPiece(*c, *f, innerStart, innerEnd));
            remove(c);
            // A run reaching beyond C keeps its own text there; inside C the new piece overrides it.
            if (fInsideC)
                remove(f);
            // The lowest insertion position counts: with C at 3 and a piece inserted at 2, ci
            // becomes 1 and the loop's increment brings it to 2.
            int first = w.size();
            for (const VTLContentTextFormatPtr& piece : std::as_const(pieces))
                first = qMin(first, insertSorted(piece));
            // The pieces that keep the mark are visited again: they may hold further such runs.
            ci = qMin(ci, first) - 1;
            break;
        }
    }
    setFormats(w);
}

// Builds a new list in which a run with a face plus a style or weight gives up the face and is
// flagged to inherit the box font's traits. Either key is enough, and its presence counts, not its
// value.
VTLContentTextFormatListPtr VTLContentTextFormatList::formatListByAnnotatingSupplementalFontFacesForStyledFormats() const
{
    VTLContentTextFormatListPtr list = create();
    for (const VTLContentTextFormatPtr& run : formats()) {
        const QVariantMap& attributes = run->formatAttributes();
        if (attributes.contains(kVTLContentTextFormatFontFace) && !faceUnrelatedToBox(attributes)
            && (attributes.contains(kVTLContentTextFormatFontStyle) || attributes.contains(kVTLContentTextFormatFontWeight))) {
            QVariantMap inherited = attributes;
            inherited.remove(kVTLContentTextFormatFontFace);
            inherited.insert(kVTLContentTextFormatTempInheritBoxFontTraits, true);
            list->addFormatSorted(VTLContentTextFormat::createFast(run->startIdx(), run->endIdx(), inherited));
        } else {
            // Runs with only a face, without one, or with a face unrelated to the box are shared
            // with the new list as they are.
            list->addFormatSorted(run);
        }
    }
    return list;
}
