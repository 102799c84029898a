#pragma once

#include "app/core/ModuleManager.h"

namespace zel {

class ZelApp;

// Installs the data sources and every provider callback through which the
// messaging core asks the business server for data.
class DataSourceModule : public Module {
public:
    explicit DataSourceModule(ZelApp& app)
        : m_app(app) {}

    QString id() const override { return QStringLiteral("DataSource"); }
    void init() override;

private:
    ZelApp& m_app;
};

} // namespace zel
