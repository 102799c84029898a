/*
 * Bundles the server's components around one ServerContext. Members are built in declaration
 * order, which matches the initializer order. So users, contacts, groups, messages and
 * conversations exist before dispatcher and directory take references to them, and users exists
 * before http.
 */
#pragma once

#include "Contacts.h"
#include "Conversations.h"
#include "Directory.h"
#include "Dispatcher.h"
#include "Files.h"
#include "Groups.h"
#include "HttpApi.h"
#include "LoginQr.h"
#include "Messages.h"
#include "ServerContext.h"
#include "Users.h"

#include <memory>

namespace zel::server {

// The components of one server, built in dependency order.
class Services {
public:
    // ctx.filesDir and the config limits are passed as they stand when Services is built, which
    // Server::start does only after setting filesDir.
    explicit Services(ServerContext& ctx)
        : ctx(ctx)
        , users(ctx)
        , contacts(ctx)
        , groups(ctx)
        , messages(ctx)
        , conversations(ctx)
        , dispatcher(ctx, users, contacts, groups, messages, conversations)
        , directory(ctx, users, contacts, groups, messages)
        , loginQr(ctx)
        , http(ctx.db, users, ctx.config.requestLimitBytes, ctx.config.uploadLimitBytes)
        , files(ctx.filesDir) {}

    ServerContext& ctx;
    Users users;
    Contacts contacts;
    Groups groups;
    Messages messages;
    Conversations conversations;
    Dispatcher dispatcher;
    Directory directory;
    LoginQr loginQr;
    HttpApi http;
    Files files;
    QString httpBase; // http://host:port/v1/
};

} // namespace zel::server
