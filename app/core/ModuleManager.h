#pragma once

#include <QHash>
#include <QString>
#include <memory>

namespace zel {

// A module contributes to the application through the registries only.
class Module {
public:
    virtual ~Module() = default;
    virtual QString id() const = 0;
    virtual void init() = 0;
};

using ModulePtr = std::shared_ptr<Module>;

class ModuleManager {
public:
    // Stores under module->id() (replacing) and initialises it at once.
    void registerModule(ModulePtr module);
    ModulePtr get(const QString& id) const { return m_modules.value(id); }

private:
    QHash<QString, ModulePtr> m_modules;
};

} // namespace zel
