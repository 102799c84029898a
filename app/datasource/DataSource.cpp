/*
 * Holds the installed sub-sources and the friend list kept in memory. contactsSync asks
 * CommonDataSource for friends changed after the version of the last friend held, merges them into
 * the list and notifies the change listeners. m_alive is shared as a weak pointer with callbacks,
 * so replies arriving after destruction do nothing.
 */
#include "app/datasource/DataSource.h"

#include <QSet>

namespace zel {

DataSource::DataSource() = default;

DataSource::~DataSource() = default;

void DataSource::setChannelDataSource(std::unique_ptr<ChannelDataSource> source) {
    m_channelDataSource = std::move(source);
}

void DataSource::setCommonDataSource(std::unique_ptr<CommonDataSource> source) {
    m_commonDataSource = std::move(source);
}

void DataSource::setChannelSettingManager(std::unique_ptr<ChannelSettingManager> manager) {
    m_channelSettingManager = std::move(manager);
}

QString DataSource::contactsMaxSyncVersion() const {
    // The last entry is used because merge always puts the changed entries last, in reply order.
    return m_contactsList.isEmpty() ? QString() : m_contactsList.last().version;
}

// For example, old [A,B,C] and changed [B',D] give [A,C,B',D]. Duplicate uids within changed are
// all kept.
QList<Contacts> DataSource::merge(const QList<Contacts>& old, const QList<Contacts>& changed) {
    QSet<QString> changedUids;
    for (const Contacts& c : changed) {
        changedUids.insert(c.uid);
    }
    QList<Contacts> list;
    list.reserve(old.size() + changed.size());
    for (const Contacts& c : old) {
        if (!changedUids.contains(c.uid)) {
            list.append(c);
        }
    }
    list.append(changed);
    return list;
}

void DataSource::contactsSync(APICompletion<QList<Contacts>> done) {
    // With no CommonDataSource installed, the call fails at once with "no data source" and sends
    // nothing.
    if (!m_commonDataSource) {
        complete<QList<Contacts>>(done, APIResult<QList<Contacts>>(APIError{
                                                QStringLiteral("no data source"), {}, {}}));
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_commonDataSource->contactsSync(
            contactsMaxSyncVersion(),
            [this, alive, done = std::move(done)](APIResult<QList<Contacts>> result) {
                // Once the object is destroyed, done is not called at all.
                if (alive.expired()) {
                    return;
                }
                // A failed or empty result leaves the list alone and notifies nobody. done still
                // receives the result.
                if (result && !result.value().isEmpty()) {
                    m_contactsList = merge(m_contactsList, result.value());
                    notifyContactsChange();
                }
                complete<QList<Contacts>>(done, std::move(result));
            });
}

} // namespace zel
