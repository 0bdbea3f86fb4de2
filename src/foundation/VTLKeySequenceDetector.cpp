/*
 * Keeps its progress as a single index into the sequence and compares each key with the element at
 * that index.
 */
#include "foundation/VTLKeySequenceDetector.h"

bool VTLKeySequenceDetector::checkCharacter(const QString& characters)
{
    // True for an empty sequence, and after completion when m_resetsAfter is off; this also keeps
    // at() within range.
    if (m_index >= quint64(m_keySeq.size()))
        return false;
    const QString& expected = m_keySeq.at(int(m_index));
    const bool matches = m_caseSensitive ? expected == characters : expected.toLower() == characters.toLower();
    if (!matches)
        return false;
    ++m_index;
    if (m_index < quint64(m_keySeq.size()))
        return false;
    if (m_resetsAfter)
        m_index = 0;
    return true;
}

VTLHiddenKeySequenceDetector::VTLHiddenKeySequenceDetector()
{
    setKeySeq({QStringLiteral("v"), QStringLiteral("t"), QStringLiteral("l"), QStringLiteral("f"), QStringLiteral("a"),
               QStringLiteral("c"), QStringLiteral("e"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("m")});
}
