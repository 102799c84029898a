/*
 * Resolves a message content type to a cell kind in this order: the factory registered for that
 * type, then the optional fallback callback, then the factory registered for the unknown content
 * type.
 */
#include "app/services/MessageManager.h"

#include "sdk/model/Constants.h"

namespace zel {

void MessageManager::registerCell(int contentType, CellFactory factory) {
    // QHash::insert replaces, so registering a type again swaps its factory.
    m_cellHandlerMap.insert(contentType, std::move(factory));
}

std::optional<CellKind> MessageManager::getCell(int contentType) const {
    if (const auto it = m_cellHandlerMap.constFind(contentType);
        it != m_cellHandlerMap.constEnd() && *it) {
        return (*it)();
    }
    if (m_messageCellFactor) {
        if (std::optional<CellKind> cell = m_messageCellFactor(contentType)) {
            return cell;
        }
    }
    if (const auto it = m_cellHandlerMap.constFind(MessageContentType::unknown);
        it != m_cellHandlerMap.constEnd() && *it) {
        return (*it)();
    }
    return std::nullopt;
}

} // namespace zel
