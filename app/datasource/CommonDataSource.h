#pragma once

#include "app/api/APIError.h"
#include "app/core/FriendApply.h"
#include "sdk/model/ChannelInfo.h"
#include <QList>
#include <QString>
#include <QStringList>

namespace zel {

class ZelApp;

enum class ContactsStatus : int { Normal = 1, Blacklist = 2 };

// A friend, as the friend synchronisation fills it.
struct Contacts {
    QString uid;
    QString name;
    bool mute = false;
    bool top = false;
    int sex = 0;
    bool online = false;
    bool receipt = false;
    bool robot = false;
    std::int64_t lastOffline = 0;
    QString category;
    int follow = 0;
    QString remark;
    bool chatPwdOn = false;
    int status = 0;
    QString shortNo;
    QString sourceDesc;
    QString vercode;
    bool screenshot = false;
    bool revokeRemind = false;
    bool beBlacklist = false;
    bool beDeleted = false;
    QString version; // decimal text; empty when the server gave none or 0
    QString avatar;
};

// Friends, blacklist, stickers, searches, QR codes and file addresses.
class CommonDataSource {
public:
    explicit CommonDataSource(ZelApp& app);

    // Friends changed after the version, in reply order.
    void contactsSync(const QString& version, APICompletion<QList<Contacts>> done);
    // Friends (person channels) whose data match the keyword; deleted ones
    // are skipped. An empty keyword lists every friend.
    void searchFriends(const QString& keyword, APICompletion<QList<ChannelInfoPtr>> done);
    void deleteFriend(const QString& uid, APICompletion<Json> done);
    void userRemark(const QString& uid, const QString& remark, APICompletion<Json> done);
    void blacklistAdd(const QString& uid, APICompletion<Json> done);
    void blacklistRemove(const QString& uid, APICompletion<Json> done);
    // A friend request to apply.uid with its remark and vercode.
    void friendApply(const QString& toUid, const QString& remark, const QString& vercode,
                     APICompletion<Json> done);
    // Accepts a friend application.
    void friendSure(const QString& token, APICompletion<Json> done);
    void searchUser(const QString& keyword, APICompletion<Json> done);
    void qrcodeMy(APICompletion<Json> done);
    void userStickerCategory(APICompletion<Json> done);
    void getStickers(const QString& category, APICompletion<Json> done);
    // The messaging server address of the logged-in user (one element).
    void imConnectAddrs(APICompletion<QStringList> done);

    // Absolute addresses (longer than "http") unchanged, else behind the API base.
    QString getImageURL(const QString& path) const;
    QString getFileURL(const QString& path) const { return getImageURL(path); }
    static QString imageURL(const QString& apiURL, const QString& path);

private:
    ZelApp& m_app;
};

} // namespace zel
