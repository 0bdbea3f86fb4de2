#include "assets/VTLStringSubstitutionWriter.h"

VTLStringSubstitutionWriter::VTLStringSubstitutionWriter(QString templateString, QHash<QString, QString> substitutions)
    : m_template(std::move(templateString))
    , m_substitutions(std::move(substitutions))
{
}

QString VTLStringSubstitutionWriter::stringByApplyingSubstitutions() const
{
    QString result;
    result.reserve(m_template.size());
    if (m_preamble.isEmpty() || m_postamble.isEmpty())
        return m_template;
    // The text is copied up to the next preamble, each stretch read once (the scan is linear in
    // the template's length); a variable found there is looked up whole in the template, so the
    // chunk size never splits one.
    const int size = int(m_template.size());
    int position = 0;
    while (position < size) {
        const int found = int(m_template.indexOf(m_preamble, position));
        if (found < 0) {
            result += QStringView(m_template).mid(position);
            break;
        }
        result += QStringView(m_template).mid(position, found - position);
        const int nameStart = found + int(m_preamble.size());
        // The postamble is looked for only as far as the longest name reaches.
        const QStringView window = QStringView(m_template).mid(
            nameStart, qMin(m_maxVarLength + int(m_postamble.size()), size - nameStart));
        const int nameLength = int(window.indexOf(m_postamble));
        const int close = nameLength < 0 ? -1 : nameStart + nameLength;
        if (close >= 0 && nameLength <= m_maxVarLength) {
            const auto replacement = m_substitutions.constFind(m_template.mid(nameStart, nameLength));
            if (replacement != m_substitutions.constEnd()) {
                result += replacement.value();
                position = close + int(m_postamble.size());
                continue;
            }
        }
        // Not a variable: the preamble stays as text and the scan goes on right after it.
        result += m_preamble;
        position = nameStart;
    }
    return result;
}
