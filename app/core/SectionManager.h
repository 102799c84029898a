#pragma once

#include <QList>
#include <QString>
#include <any>
#include <functional>
#include <optional>

namespace zel {

class EndpointManager;

// One row of a settings section: the kind of row view and what it is built
// with (the interface defines the property types of its row kinds).
struct Row {
    QString cell;
    std::any properties;
    int sort = 0;
};

struct Section {
    QString title;
    QString subtitle;
    QList<Row> rows;

    // The rows by ascending sort; equal sorts keep their order.
    QList<Row> sortRows() const;
};

class SectionManager {
public:
    using Builder = std::function<std::optional<Section>(const std::any& param)>;

    explicit SectionManager(EndpointManager& endpoints)
        : m_endpoints(endpoints) {}

    void registerSection(const QString& category, const QString& sid, Builder builder,
                         int sort = 0);
    QList<Section> sections(const QString& category, const std::any& param = {}) const;
    std::optional<Section> section(const QString& sid, const std::any& param = {}) const;

    static QString endpointSid(const QString& sid) { return QStringLiteral("section-") + sid; }

private:
    EndpointManager& m_endpoints;
};

} // namespace zel
