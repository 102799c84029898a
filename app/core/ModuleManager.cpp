/*
 * Registers modules by id, ignoring null, and initialises each at once.
 */
#include "app/core/ModuleManager.h"

namespace zel {

void ModuleManager::registerModule(ModulePtr module) {
    if (!module) {
        return;
    }
    m_modules.insert(module->id(), module);
    module->init();
}

} // namespace zel
