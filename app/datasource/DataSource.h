#pragma once

#include "app/api/APIError.h"
#include "app/datasource/ChannelDataSource.h"
#include "app/datasource/ChannelSettingManager.h"
#include "app/datasource/CommonDataSource.h"
#include "sdk/ListenerList.h"
#include <QList>
#include <memory>

namespace zel {

// The data sources of the screens, and the friend list kept in memory and
// synchronised incrementally.
class DataSource {
public:
    DataSource();
    ~DataSource();

    // Installed by the data-source module.
    ChannelDataSource* channelDataSource() { return m_channelDataSource.get(); }
    CommonDataSource* commonDataSource() { return m_commonDataSource.get(); }
    void setChannelDataSource(std::unique_ptr<ChannelDataSource> source);
    void setCommonDataSource(std::unique_ptr<CommonDataSource> source);
    ChannelSettingManager* channelSettingManager() { return m_channelSettingManager.get(); }
    void setChannelSettingManager(std::unique_ptr<ChannelSettingManager> manager);

    const QList<Contacts>& contactsList() const { return m_contactsList; }
    // Friends changed since the last one held: they replace their old entries
    // and go to the end. Listeners hear of it when something changed.
    void contactsSync(APICompletion<QList<Contacts>> done = {});
    // Version of the last friend held, empty when none.
    QString contactsMaxSyncVersion() const;

    ListenerToken addContactsChangeListener(std::function<void()> listener) {
        return m_contactsChangeListeners.add(std::move(listener));
    }
    void removeContactsChangeListener(ListenerToken token) {
        m_contactsChangeListeners.remove(token);
    }
    void notifyContactsChange() { m_contactsChangeListeners.notify(); }

    // Merges a synchronisation result into the list (old entries not in
    // changed keep their order, then changed in reply order).
    static QList<Contacts> merge(const QList<Contacts>& old, const QList<Contacts>& changed);

private:
    std::unique_ptr<ChannelDataSource> m_channelDataSource;
    std::unique_ptr<CommonDataSource> m_commonDataSource;
    std::unique_ptr<ChannelSettingManager> m_channelSettingManager;
    QList<Contacts> m_contactsList;
    ListenerList<> m_contactsChangeListeners;
    // Results arriving after this object is gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zel
