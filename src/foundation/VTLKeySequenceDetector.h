// Reports when a given sequence of keys has been typed, fed one key at a time. A wrong key neither
// advances nor resets the progress, so the sequence is found among other keys typed in between.
// The hidden detector fixes the ten keys that open the camera window.
#pragma once

#include <QStringList>

class VTLKeySequenceDetector
{
public:
    VTLKeySequenceDetector() = default;
    virtual ~VTLKeySequenceDetector() = default;

    // Each element is one key, written as the characters its key event reports without modifiers.
    QStringList keySeq() const { return m_keySeq; }
    void setKeySeq(const QStringList& keys) { m_keySeq = keys; }
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool value) { m_caseSensitive = value; }
    // Start again after a complete sequence.
    bool resetsAfter() const { return m_resetsAfter; }
    void setResetsAfter(bool value) { m_resetsAfter = value; }

    // True exactly when this key completes the sequence.
    bool checkCharacter(const QString& characters);

private:
    QStringList m_keySeq;
    bool m_caseSensitive = false;
    bool m_resetsAfter = true;
    quint64 m_index = 0;
};

class VTLHiddenKeySequenceDetector : public VTLKeySequenceDetector
{
public:
    VTLHiddenKeySequenceDetector();
};
