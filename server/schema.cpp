/*
 * Makes a database ready for the server at startup. prepareStore reads the schema version kept in
 * the file, then creates and seeds the tables, upgrades them or refuses. After that it raises the
 * clock from the stored stamps and, in a second transaction that runs on each start, adds indexes
 * and console tables and takes over the world's feature types and transitions. The clock step has
 * to come before the transitions, because they draw new stamps from it.
 */
#include "server/schema.hpp"

#include "server/console/accounts.hpp"
#include "server/secrets.hpp"

#include <set>

namespace fb::server {

namespace {

// 2: key_counters, so feature keys and resource numbers are never handed out twice.
// 3: request_keys, the answers to keyed change requests.
// 4: the values a change changed, before and after, in its row of the log.
constexpr int kSchemaVersion = 4;

// Shared by createSchema and the upgrade to version 3, so both give the same table. A later change
// to this table needs an upgrade step of its own, since databases at version 3 or above do not run
// this again.
void createRequestKeys(Db& db) {
    db.exec(R"sql(
CREATE TABLE request_keys(player INT NOT NULL, key TEXT NOT NULL, digest TEXT NOT NULL,
    answer TEXT NOT NULL, at INT NOT NULL, PRIMARY KEY(player, key));
CREATE INDEX request_keys_by_age ON request_keys(at);
)sql");
}

// Writes the newest layout directly, including what upgrade() adds step by step. A schema change
// therefore belongs in both places, together with a higher kSchemaVersion.
void createSchema(Db& db) {
    db.exec(R"sql(
CREATE TABLE feature_types(pk INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,
    tradable INT NOT NULL, replicable INT NOT NULL, expects_value INT NOT NULL,
    is_integer INT NOT NULL, non_negative INT NOT NULL, is_unique INT NOT NULL,
    unique_with_value INT NOT NULL, editable INT NOT NULL);
CREATE TABLE locations(pk INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE players(pk INTEGER PRIMARY KEY, nickname TEXT NOT NULL, real_name TEXT NOT NULL,
    pin_salt TEXT NOT NULL, pin_hash TEXT NOT NULL, pin_iterations INT NOT NULL,
    character INT NOT NULL, location INT NOT NULL, medical_info TEXT NOT NULL,
    payed INT NOT NULL, comments TEXT NOT NULL, last_modified INT NOT NULL);
CREATE TABLE contacts(player INT NOT NULL REFERENCES players(pk), pos INT NOT NULL,
    type TEXT NOT NULL, contact TEXT NOT NULL);
CREATE TABLE characters(pk INTEGER PRIMARY KEY, name TEXT NOT NULL, player INT NOT NULL,
    status TEXT NOT NULL, location INT NOT NULL, may_kill INT NOT NULL,
    last_modified INT NOT NULL);
CREATE TABLE status_history(character INT NOT NULL REFERENCES characters(pk),
    status TEXT NOT NULL, at INT NOT NULL);
CREATE TABLE features(pk INTEGER PRIMARY KEY, character INT NOT NULL REFERENCES characters(pk),
    type INT NOT NULL REFERENCES feature_types(pk), value TEXT NOT NULL, value_pk INT NOT NULL,
    resource INT NOT NULL UNIQUE);
CREATE INDEX features_by_character ON features(character);
CREATE TABLE transitions(key TEXT PRIMARY KEY, fingerprint TEXT NOT NULL,
    last_modified INT NOT NULL);
CREATE TABLE deals(pk INTEGER PRIMARY KEY AUTOINCREMENT, initiator INT NOT NULL,
    acceptor INT NOT NULL, price INT NOT NULL, initiator_accepted INT NOT NULL,
    acceptor_accepted INT NOT NULL, status INT NOT NULL, last_modified INT NOT NULL);
CREATE TABLE deal_operations(pk INTEGER PRIMARY KEY AUTOINCREMENT,
    deal INT NOT NULL REFERENCES deals(pk), type INT NOT NULL, buyer INT NOT NULL,
    operation TEXT NOT NULL, feature INT NOT NULL, amount INT NOT NULL, resource INT NOT NULL);
CREATE TABLE sessions(token_hash TEXT PRIMARY KEY, player INT NOT NULL, created INT NOT NULL);
CREATE TABLE key_counters(name TEXT PRIMARY KEY, last INT NOT NULL);
CREATE TABLE events(pk INTEGER PRIMARY KEY, at INT NOT NULL, character INT NOT NULL,
    what TEXT NOT NULL, before_value TEXT NOT NULL DEFAULT '',
    after_value TEXT NOT NULL DEFAULT '');
)sql");
    createRequestKeys(db);
    db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

// Runs the steps the database has not had, oldest first. From version 2, key_counters is skipped,
// request_keys is created and the two event columns are added. A new step goes at the end under
// its own version test.
void upgrade(Db& db, std::int64_t from) {
    if (from < 2)
        db.exec("CREATE TABLE key_counters(name TEXT PRIMARY KEY, last INT NOT NULL)");
    if (from < 3)
        createRequestKeys(db);
    if (from < 4) {
        // SQLite adds a NOT NULL column only with a non-null default; rows already in the log read
        // as ''. New columns land last, in the same order as in createSchema.
        db.exec("ALTER TABLE events ADD COLUMN before_value TEXT NOT NULL DEFAULT ''");
        db.exec("ALTER TABLE events ADD COLUMN after_value TEXT NOT NULL DEFAULT ''");
    }
    db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

// A feature type's row: its key, its name, then its flags in the order of the table's columns
// (tradable .. editable, as kFeatureTypeFlags lists them).
void writeFeatureType(Db& db, const std::string& sql, const WorldFeatureType& t) {
    Stmt s = db.query(sql, t.pk, t.name);
    // Key and name took parameters 1 and 2, so the table's eight flag columns are 3 to 10.
    int column = 3;
    for (const auto& flag : kFeatureTypeFlags)
        s.bind(column++, t.*flag.member);
    s.step();
}

// Without a column list the values go in by position, so this depends on the column order in
// createSchema. syncFeatureTypes appends its conflict clause to this text.
const char* kInsertFeatureType = "INSERT INTO feature_types VALUES(?,?,?,?,?,?,?,?,?,?)";

// Writes the player before the contacts, and the character before its history and features,
// because the later rows reference the earlier ones. players.character has no such reference and
// can name a character not yet inserted.
void seedPlayer(Store& store, Features& features, const WorldPlayer& p, int pinHashIterations,
                std::int64_t at) {
    Db& db = store.db;
    const bool hashed = !p.pinHash.empty(); // pre-hashed in the world: nothing to compute
    // Salt, rounds and hash are stored together because a PIN can be checked only with the values
    // its hash was made from. A world that brings a hash thus keeps its own round count, and
    // pinHashIterations applies just to PINs given in the clear.
    const std::string salt = hashed ? p.pinSalt : randomHex(16);
    const int rounds = hashed ? p.pinIterations : pinHashIterations;
    const json comments = p.comments;
    db.run("INSERT INTO players VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", p.pk, p.nickname, p.realName,
           salt, hashed ? p.pinHash : pinHash(p.pin, salt, rounds), rounds, p.character.pk,
           p.location, p.medicalInfo, p.payed, comments.dump(), at);
    for (std::size_t i = 0; i < p.contacts.size(); ++i)
        db.run("INSERT INTO contacts VALUES(?,?,?,?)", p.pk, static_cast<int>(i),
               p.contacts[i].first, p.contacts[i].second);
    const auto& c = p.character;
    db.run("INSERT INTO characters VALUES(?,?,?,?,?,?,?)", c.pk, c.name, p.pk, c.status, c.location,
           c.mayKill, at);
    db.run("INSERT INTO status_history VALUES(?,?,?)", c.pk, c.status, at);
    // Passes neither a row key nor a resource number: choosing those is left to Features.
    for (const auto& f : c.features)
        features.insert(c.pk, f.type, f.value, f.valuePk);
}

void seed(Store& store, Features& features, int pinHashIterations) {
    // One stamp serves the whole seeding, so players, characters and first statuses share the same
    // time.
    const std::int64_t at = store.tick();
    for (const auto& l : store.world.locations)
        store.db.run("INSERT INTO locations(pk, name) VALUES(?, ?)", l.pk, l.name);
    // Feature types go in before the players, whose features reference them.
    for (const auto& t : store.world.featureTypes)
        writeFeatureType(store.db, kInsertFeatureType, t);
    for (const auto& p : store.players)
        seedPlayer(store, features, p, pinHashIterations, at);
}

// Updates a known type in place instead of replacing its row, which stored features reference. A
// type the world has dropped keeps its row while no feature uses it. With types 1 and 2 in the
// world and features of types 1 and 3 stored, the check at the end throws for 3, before
// prepareStore commits.
void syncFeatureTypes(Store& store) {
    std::set<int> known;
    for (const auto& t : store.world.featureTypes) {
        known.insert(t.pk);
        writeFeatureType(store.db,
                         std::string(kInsertFeatureType) +
                             " ON CONFLICT(pk) DO UPDATE SET name=excluded.name, "
                             "tradable=excluded.tradable, replicable=excluded.replicable, "
                             "expects_value=excluded.expects_value, "
                             "is_integer=excluded.is_integer, non_negative=excluded.non_negative, "
                             "is_unique=excluded.is_unique, "
                             "unique_with_value=excluded.unique_with_value, "
                             "editable=excluded.editable",
                         t);
    }
    Stmt used = store.db.query("SELECT DISTINCT type FROM features");
    while (used.step())
        if (!known.count(used.i32(0)))
            throw DbError("the world no longer defines feature type " +
                          std::to_string(used.i32(0)) + ", which stored features use");
}

// A transition whose definition changed gets a new timestamp, so the app takes the change.
void syncTransitions(Store& store) {
    // Also fills the table for a fresh store, as seed() writes no transitions. An unchanged
    // fingerprint keeps its old stamp, and a transition gone from the world keeps its row.
    for (const auto& t : store.world.transitions) {
        Stmt s = store.db.query("SELECT fingerprint FROM transitions WHERE key = ?", t.key);
        if (!s.step())
            store.db.run("INSERT INTO transitions VALUES(?,?,?)", t.key, t.fingerprint,
                         store.tick());
        else if (s.text(0) != t.fingerprint)
            store.db.run("UPDATE transitions SET fingerprint = ?, last_modified = ? WHERE key = ?",
                         t.fingerprint, store.tick(), t.key);
    }
}

// Timestamps keep rising across restarts, whatever the wall clock did meanwhile.
void restoreClock(Store& store) {
    // These are the four tables with a last_modified column; a new table with such stamps belongs
    // in this list too.
    for (const char* sql :
         {"SELECT MAX(last_modified) FROM characters", "SELECT MAX(last_modified) FROM deals",
          "SELECT MAX(last_modified) FROM transitions", "SELECT MAX(last_modified) FROM players"})
        store.raiseClock(store.db.scalar(sql).value_or(0));
}

} // namespace

void prepareStore(Store& store, Features& features, int pinHashIterations) {
    Db& db = store.db;
    const auto version = db.scalar("PRAGMA user_version");
    // Checked before anything is written, so a database from a newer server is left as it was.
    if (version.value_or(0) > kSchemaVersion)
        throw DbError("database schema version " + std::to_string(*version) +
                      " is newer than this server (" + std::to_string(kSchemaVersion) + ")");
    // SQLite reports 0 for a database whose version was not set. Tables, seed data and version
    // share one transaction: a process that dies before the commit leaves version 0, and the next
    // start creates everything again.
    if (version.value_or(0) == 0) {
        Transaction tx(db);
        createSchema(db);
        seed(store, features, pinHashIterations);
        tx.commit();
    } else if (*version < kSchemaVersion) {
        Transaction tx(db);
        upgrade(db, *version);
        tx.commit();
    }
    // syncTransitions below calls tick(), and its stamps have to be later than those already
    // stored.
    restoreClock(store);
    // This part runs whatever the version was, so its statements must tolerate being repeated; IF
    // NOT EXISTS lets the indexes be added without a new schema version.
    Transaction tx(db);
    // A deal is read by its parties and its operations by their deal: without these every list
    // walks every deal of the game (stores made before them get them here).
    db.exec("CREATE INDEX IF NOT EXISTS deals_by_initiator ON deals(initiator)");
    db.exec("CREATE INDEX IF NOT EXISTS deals_by_acceptor ON deals(acceptor)");
    db.exec("CREATE INDEX IF NOT EXISTS deal_operations_by_deal ON deal_operations(deal)");
    // The rules read a character's features of the types they name.
    db.exec("CREATE INDEX IF NOT EXISTS features_by_character_type ON features(character, type)");
    // Called on each start, so it has to cope with console tables that already exist.
    console::createConsoleTables(db);
    syncFeatureTypes(store);
    syncTransitions(store);
    tx.commit();
}

} // namespace fb::server
