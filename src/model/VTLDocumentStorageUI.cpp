/*
 * Keeps the registered storage UI in one process-wide pointer; a mutex guards both access
 * functions, and readers receive a shared reference.
 */
#include "model/VTLDocumentStorageUI.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<VTLDocumentStorageUI> g_ui;
} // namespace

void VTLDocumentSetStorageUI(std::shared_ptr<VTLDocumentStorageUI> ui)
{
    std::lock_guard guard(g_lock);
    g_ui = std::move(ui);
}

std::shared_ptr<VTLDocumentStorageUI> VTLDocumentStorageUIInstance()
{
    std::lock_guard guard(g_lock);
    return g_ui;
}
