/*
 * Sections are registered as endpoints named "section-" plus the sid, in a category and sort
 * chosen by the caller. sections(category) invokes every endpoint of a category, and section(sid)
 * invokes one and keeps its result only if it holds a Section.
 */
#include "app/core/SectionManager.h"

#include "app/core/EndpointManager.h"
#include <algorithm>

namespace zel {

QList<Row> Section::sortRows() const {
    // Sorting a copy leaves rows in registration order for other readers.
    QList<Row> sorted = rows;
    // Stable, so rows with sorts 2, 1 and 2 come out as the 1, then the two 2s in their original
    // order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Row& a, const Row& b) { return a.sort < b.sort; });
    return sorted;
}

void SectionManager::registerSection(const QString& category, const QString& sid, Builder builder,
                                     int sort) {
    m_endpoints.setMethod(endpointSid(sid),
                          [builder = std::move(builder)](const std::any& param) -> std::any {
                              std::optional<Section> section =
                                      builder ? builder(param) : std::nullopt;
                              // A builder that gives nothing leaves an empty std::any, which
                              // section() below turns into nullopt.
                              return section ? std::any(std::move(*section)) : std::any();
                          },
                          {category, sort});
}

QList<Section> SectionManager::sections(const QString& category, const std::any& param) const {
    return endpointResults<Section>(m_endpoints.invokes(category, param));
}

std::optional<Section> SectionManager::section(const QString& sid, const std::any& param) const {
    const std::any result = m_endpoints.invoke(endpointSid(sid), param);
    // The pointer form of any_cast gives null for an empty or non-Section result instead of
    // throwing.
    if (const Section* section = std::any_cast<Section>(&result)) {
        return *section;
    }
    return std::nullopt;
}

} // namespace zel
