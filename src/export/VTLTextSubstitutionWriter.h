// Placeholder substitution for template files: every placeholder (a name between an opening and a
// closing marker, by default "__$" and "$__") whose name has an entry in the substitutions is
// replaced by the entry's value. The result is that of one pass from the start: the name runs to
// the next closing marker; a name longer than the longest looked up is copied (marker and its
// first `maxVarLength` characters) and scanning goes on right after them; an unknown name is
// copied with its markers; a written value is never scanned again; a text ending inside a name is
// copied unchanged.
//
// The engine streams: it reads at most `chunkSize` bytes at a time and holds back only what it
// cannot decide yet (part of a marker, a name up to the longest length), so memory stays bounded
// and chunk borders never change the result. It works on the UTF-8 bytes themselves, so a
// character cut by a border is neither lost nor doubled, and bytes that are not UTF-8 pass through
// as they are. Lengths of names are counted in UTF-16 code units.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

// Returns at most `maxBytes` further bytes of the input; empty at its end.
using VTLTextSubstitutionReadBlock = std::function<QByteArray(qint64 maxBytes)>;
// Receives each piece of the output in order (empty pieces mean nothing).
using VTLTextSubstitutionWriteBlock = std::function<void(const QByteArray& piece)>;
using VTLTextSubstitutions = QHash<QString, QString>;

inline constexpr quint64 kVTLTextSubstitutionDefaultChunkSize = 512;
inline constexpr quint64 kVTLTextSubstitutionDefaultMaxVarLength = 32;
extern const QString kVTLTextSubstitutionDefaultPreamble;   // "__$"
extern const QString kVTLTextSubstitutionDefaultPostamble;  // "$__"

// Runs the substitution from `read` to `write`. A chunk size of 0 reads 512 bytes; empty markers
// fall back to the defaults; a longest name of 0 is 32.
void VTLChunkedTextSubstitutionizerRun(const VTLTextSubstitutionReadBlock& read, const VTLTextSubstitutionWriteBlock& write,
                                       const VTLTextSubstitutions& substitutions, quint64 chunkSize,
                                       const QString& preamble, const QString& postamble, quint64 maxVarLength);
void VTLChunkedTextSubstitutionizerRunWithDefaults(const VTLTextSubstitutionReadBlock& read,
                                                   const VTLTextSubstitutionWriteBlock& write,
                                                   const VTLTextSubstitutions& substitutions);

class VTLTextSubstitutionWriter
{
public:
    explicit VTLTextSubstitutionWriter(VTLTextSubstitutions substitutions) : m_substitutions(std::move(substitutions)) {}

    const VTLTextSubstitutions& substitutions() const { return m_substitutions; }
    quint64 chunkSize() const { return m_chunkSize; }
    void setChunkSize(quint64 size) { m_chunkSize = size; }
    QString varPreamble() const { return m_preamble; }
    void setVarPreamble(const QString& preamble) { m_preamble = preamble; }
    QString varPostamble() const { return m_postamble; }
    void setVarPostamble(const QString& postamble) { m_postamble = postamble; }
    quint64 maxVarLength() const { return m_maxVarLength; }
    void setMaxVarLength(quint64 length) { m_maxVarLength = length; }

    // Runs the engine with these settings.
    void run(const VTLTextSubstitutionReadBlock& read, const VTLTextSubstitutionWriteBlock& write) const;
    // The text with its placeholders replaced (the input handed out in chunks like a file's).
    QString stringByApplyingSubstitutionsToString(const QString& text) const;

private:
    VTLTextSubstitutions m_substitutions;
    quint64 m_chunkSize = kVTLTextSubstitutionDefaultChunkSize;
    QString m_preamble = kVTLTextSubstitutionDefaultPreamble;
    QString m_postamble = kVTLTextSubstitutionDefaultPostamble;
    quint64 m_maxVarLength = kVTLTextSubstitutionDefaultMaxVarLength;
};

// Streams a source file into a destination file through the substitution. The output goes to a
// hidden file beside the destination that replaces it only when everything was written, so a
// failure leaves the destination as it was.
class VTLTextFileSubstitutionWriter : public VTLTextSubstitutionWriter
{
public:
    VTLTextFileSubstitutionWriter(QString sourcePath, QString destinationPath, VTLTextSubstitutions substitutions);

    QString sourcePath() const { return m_sourcePath; }
    QString destPath() const { return m_destPath; }
    // NO when the source is missing, the destination's folder cannot be made, a file cannot be
    // opened, or reading or writing fails.
    bool performCopyAndSubstitute() const;

private:
    QString m_sourcePath;
    QString m_destPath;
};
