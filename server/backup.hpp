#pragma once

// A consistent copy of a running game's database, taken with SQLite's online backup while the
// server keeps writing (WAL: the copy is one read transaction, writers do not wait for it).

#include <stdexcept>
#include <string>

namespace fb::server {

struct BackupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Copies the database at dbPath to outPath. The copy is written beside outPath first and
// renamed into place once it is whole and passes SQLite's quick check, so outPath is either the
// old file or a complete new copy. It is a single file (rollback journal, no -wal beside it).
// Refuses a missing database and an outPath that is the database itself.
void backupDatabase(const std::string& dbPath, const std::string& outPath);

} // namespace fb::server
