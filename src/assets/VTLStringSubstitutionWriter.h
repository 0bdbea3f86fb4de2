// Fills a template: every variable, written as preamble + name + postamble (by default
// "%%NAME%%"), becomes its replacement. One pass from the start: replacements are never scanned
// again (a text that itself contains "%%NAME%%" stays as written), names longer than the maximum
// and names without a replacement stay as they are. Linear in the template's length; a variable
// may stand anywhere, whatever the chunk size.
#pragma once

#include <QHash>
#include <QString>

class VTLStringSubstitutionWriter
{
public:
    VTLStringSubstitutionWriter(QString templateString, QHash<QString, QString> substitutions);

    void setVarPreamble(const QString& preamble) { m_preamble = preamble; }
    void setVarPostamble(const QString& postamble) { m_postamble = postamble; }
    void setChunkSize(int size) { m_chunkSize = qMax(1, size); }
    void setMaxVarLength(int length) { m_maxVarLength = qMax(0, length); }

    QString stringByApplyingSubstitutions() const;

private:
    QString m_template;
    QHash<QString, QString> m_substitutions;
    QString m_preamble = QStringLiteral("%%");
    QString m_postamble = QStringLiteral("%%");
    int m_chunkSize = 1024;
    int m_maxVarLength = 128;
};
