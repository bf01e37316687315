#pragma once

// The store's tables and their upgrades, the seeding of a fresh store from the world, and the
// world's feature types and transitions taken into an existing one.

#include "server/features.hpp"

namespace fb::server {

// Brings the store to the schema this server writes: a fresh store is created and seeded
// (PINs hashed with so many rounds), an older one upgraded, a newer one refused (DbError).
// Then the world's feature types and transitions replace the stored ones; players, characters
// and their features stay. The clock is raised above every stored stamp.
void prepareStore(Store& store, Features& features, int pinHashIterations);

} // namespace fb::server
