#pragma once

#include "app/core/Provider.h"
#include "app/vm/ChatVM.h"
#include "ui/chat/ChatMenusPopover.h"

#include <QPointer>
#include <QWidget>

namespace zel {

class ConversationList;
class IconButton;
class ZelApp;

// The chat tab's page: the header bar ("IM即时通讯" and the "+" menu) over
// the conversation list. It owns the ChatVM, mounted for the page's life.
class ChatPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 95;
    static constexpr auto title = "IM即时通讯";

    explicit ChatPage(ZelApp& app, QWidget* parent = nullptr);
    ~ChatPage() override;

    ChatVM& vm() { return m_provider.model(); }
    ConversationList* list() const { return m_list; }
    IconButton* addButton() const { return m_addButton; }
    ChatMenusPopover* popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void syncPopover();
    void placePopover();

    ZelApp& m_app;
    Provider<ChatVM> m_provider;
    ConversationList* m_list = nullptr;
    IconButton* m_addButton = nullptr;
    QPointer<QWidget> m_popoverMask;
    QPointer<ChatMenusPopover> m_popover;
};

} // namespace zel
