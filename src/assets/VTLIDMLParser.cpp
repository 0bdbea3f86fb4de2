/*
 * Keeps the reader's handle between open and close. A null handle means closed, so a second open
 * reads nothing again and a refused open can be tried once more.
 */
#include "assets/VTLIDMLParser.h"

#include <mutex>

namespace {

std::mutex& idmlParserOpenLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

bool VTLIDMLParser::open(QString* reason, const VTLcidml_StoryReadHandler& storyRead)
{
    if (m_file)
        return true;
    const QByteArray path = m_path.toUtf8();
    std::lock_guard<std::mutex> lock(idmlParserOpenLock());
    m_file = VTLcidml_OpenIDML(path.constData(), reason, {}, storyRead);
    return m_file != nullptr;
}

void VTLIDMLParser::close()
{
    if (!m_file)
        return;
    VTLcidml_FreeIDML(m_file);
    m_file = nullptr;
}
