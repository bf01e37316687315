#pragma once

// The data store's options for talking to a stub server over verified TLS. Header-only, so the
// support library itself needs no data store.

#include "data/datastorage.hpp"
#include "support/stub_server.hpp"

namespace fb::test {

inline DataStorage::Options storeOptionsFor(const StubHttpsServer& stub,
                                            const _Configuration& switches = {}) {
    DataStorage::Options o;
    o.apiHost = stub.host();
    o.cookieDomain = "127.0.0.1";
    o.http.extraCaFile = stub.caFile();
    o.configuration = switches;
    return o;
}

} // namespace fb::test
