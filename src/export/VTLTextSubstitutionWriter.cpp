/*
 * Replaces placeholders with a scanner of two states: outside a name it looks for the opening
 * marker, inside one for the closing marker. Input is pulled through a read callback and output
 * pushed through a write callback, while undecided bytes wait in one buffer between reads. The
 * string and the file versions differ only in the callbacks they give to run, which adds the
 * writer's own settings.
 */
#include "export/VTLTextSubstitutionWriter.h"

#include "foundation/VTLFileSys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString kVTLTextSubstitutionDefaultPreamble = QStringLiteral("__$");
const QString kVTLTextSubstitutionDefaultPostamble = QStringLiteral("$__");

namespace {

// UTF-16 code units of a UTF-8 byte: a lead byte of four counts 2, other lead bytes and bytes
// that are not UTF-8 count 1, continuation bytes 0.
int substitutionUnitsOfByte(unsigned char byte)
{
    // Continuation bytes are those of the bit pattern 10xxxxxx.
    if ((byte & 0xC0) == 0x80)
        return 0;
    // A two-byte "é" (C3 A9) counts 1 + 0 = 1; a four-byte character starting with F0 counts 2,
    // the size of its surrogate pair.
    return byte >= 0xF0 ? 2 : 1;
}

qint64 substitutionUnits(const char* bytes, qint64 size)
{
    qint64 units = 0;
    for (qint64 i = 0; i < size; ++i)
        units += substitutionUnitsOfByte(static_cast<unsigned char>(bytes[i]));
    return units;
}

// The byte length of the first `units` code units of `bytes` (a character is never cut: one that
// would be is taken whole).
qint64 substitutionBytesForUnits(const char* bytes, qint64 size, qint64 units)
{
    qint64 i = 0;
    qint64 counted = 0;
    // Each round takes a lead byte and then its continuation bytes. Asked for 1 unit at a
    // four-byte character, the count goes from 0 to 2 and 4 bytes are returned.
    while (i < size && counted < units) {
        counted += substitutionUnitsOfByte(static_cast<unsigned char>(bytes[i]));
        ++i;
        while (i < size && substitutionUnitsOfByte(static_cast<unsigned char>(bytes[i])) == 0)
            ++i;
    }
    return i;
}

} // namespace

void VTLChunkedTextSubstitutionizerRun(const VTLTextSubstitutionReadBlock& read, const VTLTextSubstitutionWriteBlock& write,
                                       const VTLTextSubstitutions& substitutions, quint64 chunkSize,
                                       const QString& preamble, const QString& postamble, quint64 maxVarLength)
{
    if (!read || !write)
        return;
    const QByteArray open = (preamble.isEmpty() ? kVTLTextSubstitutionDefaultPreamble : preamble).toUtf8();
    const QByteArray close = (postamble.isEmpty() ? kVTLTextSubstitutionDefaultPostamble : postamble).toUtf8();
    // The upper bounds, 16777216 bytes for a read and 1048576 units for a name, keep the buffer
    // bounded and the casts in range whatever the caller passes.
    const qint64 chunk = qint64(qMin<quint64>(chunkSize == 0 ? kVTLTextSubstitutionDefaultChunkSize : chunkSize, 1 << 24));
    const qint64 longest = qint64(qMin<quint64>(maxVarLength == 0 ? kVTLTextSubstitutionDefaultMaxVarLength : maxVarLength, 1 << 20));

    // `buffer` from `position` on is what is not decided yet.
    QByteArray buffer;
    qint64 position = 0;
    bool inName = false;
    bool ended = false;
    // Drops the decided bytes and appends the next block, so offsets and pointers taken before the
    // call no longer hold; callers go round the loop again. After the first empty read the reader
    // is not called any more.
    auto readMore = [&] {
        if (ended)
            return false;
        const QByteArray more = read(chunk);
        if (more.isEmpty()) {
            ended = true;
            return false;
        }
        buffer = buffer.mid(position) + more.left(chunk);
        position = 0;
        return true;
    };

    for (;;) {
        const qint64 size = buffer.size();
        if (!inName) {
            const qint64 found = buffer.indexOf(open, position);
            if (found >= 0) {
                write(buffer.mid(position, found - position));
                position = found + open.size();
                inName = true;
                continue;
            }
            // The end may hold the first bytes of an opening marker.
            const qint64 kept = qMin<qint64>(open.size() - 1, size - position);
            // With the default marker up to 2 bytes are held back: of "ab__" the "ab" is written
            // and "__" waits for a "$" at the start of the next block.
            write(buffer.mid(position, size - position - kept));
            position = size - kept;
            if (!readMore()) {
                write(buffer.mid(position));
                return;
            }
            continue;
        }
        const char* name = buffer.constData() + position;
        const qint64 found = buffer.indexOf(close, position);
        qint64 nameBytes = -1;
        if (found >= 0) {
            nameBytes = found - position;
            // A closing marker further away than the longest name does not count; control falls
            // through to the cut at the loop's end.
            if (substitutionUnits(name, nameBytes) <= longest) {
                const QByteArray nameText = buffer.mid(position, nameBytes);
                const auto value = substitutions.constFind(QString::fromUtf8(nameText));
                write(value != substitutions.constEnd() ? value.value().toUtf8() : open + nameText + close);
                position = found + close.size();
                inName = false;
                continue;
            }
        } else {
            // A closing marker can begin only where its first bytes could still come.
            const qint64 certain = size - position - (close.size() - 1);
            // Only bytes that cannot belong to a split closing marker are counted. With the
            // defaults, 40 undecided ASCII bytes give 38 certain ones, more than 32, so the name
            // is given up without reading on; 30 bytes give 28, and more is read.
            if (certain <= 0 || substitutionUnits(name, certain) <= longest) {
                if (!readMore()) {
                    // The opening marker was already taken off the buffer, so it has to be written
                    // back here.
                    write(open + buffer.mid(position));
                    return;
                }
                continue;
            }
        }
        // Too long to be a name: the marker and the first characters are text, scanning goes on.
        const qint64 cut = substitutionBytesForUnits(name, size - position, longest);
        // More than `longest` units are waiting and `longest` is at least 1, so the cut is never
        // empty and the loop advances. An opening marker inside the cut is plain text.
        write(open + buffer.mid(position, cut));
        position += cut;
        inName = false;
    }
}

void VTLChunkedTextSubstitutionizerRunWithDefaults(const VTLTextSubstitutionReadBlock& read,
                                                   const VTLTextSubstitutionWriteBlock& write,
                                                   const VTLTextSubstitutions& substitutions)
{
    VTLChunkedTextSubstitutionizerRun(read, write, substitutions, kVTLTextSubstitutionDefaultChunkSize,
                                      kVTLTextSubstitutionDefaultPreamble, kVTLTextSubstitutionDefaultPostamble,
                                      kVTLTextSubstitutionDefaultMaxVarLength);
}

void VTLTextSubstitutionWriter::run(const VTLTextSubstitutionReadBlock& read, const VTLTextSubstitutionWriteBlock& write) const
{
    VTLChunkedTextSubstitutionizerRun(read, write, m_substitutions, m_chunkSize, m_preamble, m_postamble, m_maxVarLength);
}

QString VTLTextSubstitutionWriter::stringByApplyingSubstitutionsToString(const QString& text) const
{
    const QByteArray input = text.toUtf8();
    qint64 offset = 0;
    QByteArray output;
    run(
        [&](qint64 maxBytes) {
            // Past the end mid gives an empty array, which is the engine's sign to stop.
            const QByteArray piece = input.mid(offset, maxBytes);
            offset += piece.size();
            return piece;
        },
        [&](const QByteArray& piece) { output += piece; });
    // Decoded only once complete, because a single piece may end in the middle of a character.
    return QString::fromUtf8(output);
}

VTLTextFileSubstitutionWriter::VTLTextFileSubstitutionWriter(QString sourcePath, QString destinationPath,
                                                             VTLTextSubstitutions substitutions)
    : VTLTextSubstitutionWriter(std::move(substitutions))
    , m_sourcePath(std::move(sourcePath))
    , m_destPath(std::move(destinationPath))
{
}

bool VTLTextFileSubstitutionWriter::performCopyAndSubstitute() const
{
    // The tests run in this order so that a missing source does not leave a newly made folder
    // behind.
    if (m_sourcePath.isEmpty() || m_destPath.isEmpty() || !QFileInfo(m_sourcePath).isFile() ||
        !QDir().mkpath(QFileInfo(m_destPath).absolutePath()))
        return false;
    return VTLFileSysManageBytewiseCopyForPaths(m_sourcePath, m_destPath, [this](QFile& in, QFile& out) {
        // The engine cannot be told to stop. After a failure the reader reports the end of the
        // input and the writer drops what still arrives, and the result tells the copying function
        // that the output is not complete.
        bool ok = true;
        run(
            [&](qint64 maxBytes) {
                const QByteArray piece = ok ? in.read(maxBytes) : QByteArray();
                // A failed read also gives an empty array; only the file's error tells it from the
                // real end.
                if (in.error() != QFileDevice::NoError)
                    ok = false;
                return ok ? piece : QByteArray();
            },
            [&](const QByteArray& piece) {
                if (ok && !piece.isEmpty() && out.write(piece) != piece.size())
                    ok = false;
            });
        return ok;
    });
}
