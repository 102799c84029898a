#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <optional>

namespace zel {

// The kind of cell that draws a message; the interface maps kinds to its
// painted cell classes.
using CellKind = QString;

namespace CellKinds {
inline constexpr auto text = "text";
inline constexpr auto image = "image";
inline constexpr auto gif = "gif";
inline constexpr auto voice = "voice";
inline constexpr auto smallVideo = "smallVideo";
inline constexpr auto location = "location";
inline constexpr auto card = "card";
inline constexpr auto mergeForward = "mergeForward";
inline constexpr auto lottieSticker = "lottieSticker";
inline constexpr auto screenshot = "screenshot";
inline constexpr auto time = "time";
inline constexpr auto typing = "typing";
inline constexpr auto historySplit = "historySplit";
inline constexpr auto signalMessage = "signalMessage";
inline constexpr auto system = "system";
inline constexpr auto unknown = "unknown";
inline constexpr auto unsupported = "unsupported";
} // namespace CellKinds

// Content type to message cell.
class MessageManager {
public:
    using CellFactory = std::function<CellKind()>;
    using CellFallback = std::function<std::optional<CellKind>(int contentType)>;

    void registerCell(int contentType, CellFactory factory);
    void registerCell(int contentType, const CellKind& kind) {
        registerCell(contentType, [kind]() { return kind; });
    }
    void registerMessageFactor(CellFallback fallback) { m_messageCellFactor = std::move(fallback); }

    // The registered cell; else the fallback's; else the cell of content
    // type 0 (unknown); else nothing.
    std::optional<CellKind> getCell(int contentType) const;

private:
    QHash<int, CellFactory> m_cellHandlerMap;
    CellFallback m_messageCellFactor;
};

} // namespace zel
