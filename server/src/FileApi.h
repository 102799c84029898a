#pragma once

namespace zel::server {

class Services;

// Uploads (address, multipart POST, files served back) and stickers.
class FileApi {
public:
    static void install(Services& s);
};

} // namespace zel::server
