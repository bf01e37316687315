#pragma once

// The data store's options for a reference server on loopback, over verified TLS: the server's
// certificate is written to caPath and trusted by that store alone. Header-only, so the
// support library itself needs no server.

#include "data/datastorage.hpp"
#include "server/server.hpp"
#include "tls/selfsigned.hpp"

#include <string>

namespace fb::test {

inline DataStorage::Options storeOptionsFor(const server::Server& srv, const std::string& caPath,
                                            const _Configuration& switches = {}) {
    tls::writeFile(caPath, srv.certificatePem(), false);
    DataStorage::Options o;
    o.apiHost = "127.0.0.1:" + std::to_string(srv.port());
    o.cookieDomain = "127.0.0.1";
    o.http.extraCaFile = caPath;
    o.configuration = switches;
    return o;
}

} // namespace fb::test
