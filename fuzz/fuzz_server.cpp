// The game server's request handling, driven as a script of operations on a freshly seeded demo
// game. Every refusal must be a 4xx with a text; nothing else may escape a handler. Amounts and
// items change only through transitions, deals and hacks (and a feature's value through
// set_feature), and deals and hacks only move amounts, never make or destroy them.

#include "common/numbers.hpp"
#include "server/game.hpp"
#include "server/server.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace fb::server;

namespace {

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    std::string bytes(std::size_t len) {
        len = std::min(len, n);
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        return s;
    }
};

const int kCharacters[] = {101, 102, 103, 104, 105, 106};
const char* kPins[] = {"1111", "2222", "3333", "4444", "5555", "6666"};
const char* kKeys[] = {"pk",     "initiator", "acceptor",  "price",  "deal", "buyer", "feature",
                       "amount", "resource",  "operation", "accept", "key",  "value", "password"};

struct Snapshot {
    std::vector<std::tuple<int, int, std::string>> items; // (character, type, value), sorted
    std::map<int, long long> totals;                      // integer type -> sum
    std::vector<std::pair<int, int>> kinds;               // (character, type), sorted
    std::vector<int> featurePks, resources;
};

Snapshot snapshot(Game& g) {
    Snapshot s;
    auto features = g.everyFeature();
    s.items.reserve(features.size());
    s.kinds.reserve(features.size());
    for (auto& f : features) {
        // Amounts as the game reads them.
        if (const auto v = fb::ParseWhole32(f.value))
            s.totals[f.type] += *v;
        s.kinds.emplace_back(f.character, f.type);
        s.featurePks.push_back(f.pk);
        s.resources.push_back(f.resource);
        s.items.emplace_back(f.character, f.type, std::move(f.value));
    }
    std::sort(s.items.begin(), s.items.end());
    std::sort(s.kinds.begin(), s.kinds.end());
    return s;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

json value(Input& in, const Snapshot& s) {
    switch (in.byte() % 12) {
    case 0:
        return static_cast<int>(in.byte()) - 20;
    case 1:
        return kCharacters[in.byte() % 6];
    case 2:
        return s.featurePks.empty() ? json(0) : json(s.featurePks[in.byte() % s.featurePks.size()]);
    case 3:
        return s.resources.empty() ? json(0) : json(s.resources[in.byte() % s.resources.size()]);
    case 4:
        return in.byte() % 2 == 0;
    case 5:
        return nullptr;
    case 6:
        return in.bytes(in.byte() % 8);
    case 7:
        return in.byte() % 2 ? "Trade" : "Copy";
    case 8:
        return static_cast<std::int64_t>(1) << (in.byte() % 63);
    case 9:
        return 1.5;
    case 10:
        return static_cast<int>(in.byte() % 30); // feature type keys
    default:
        return json::array({static_cast<int>(in.byte())});
    }
}

json body(Input& in, const Snapshot& s) {
    const int kind = in.byte() % 8;
    if (kind == 0) {
        // Raw text, parsed the way the server parses bodies.
        try {
            return json::parse(in.bytes(in.byte() % 64));
        } catch (const json::exception&) {
            return json::object();
        }
    }
    json o = json::object();
    const int fields = in.byte() % 6;
    for (int i = 0; i < fields; ++i)
        o[kKeys[in.byte() % (sizeof kKeys / sizeof *kKeys)]] = value(in, s);
    if (kind == 1)
        return json::array({o});
    return o;
}

// Tells whether the game committed anything since the last look, through a connection of its
// own: SQLite's data version moves with every commit of another connection. A step that
// committed nothing changed no feature, so it needs no new snapshot.
class Commits {
public:
    explicit Commits(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail("cannot watch the run's store");
        version_ = read();
    }
    ~Commits() { sqlite3_close(db_); }
    Commits(const Commits&) = delete;
    Commits& operator=(const Commits&) = delete;
    bool since() {
        const std::int64_t now = read();
        const bool moved = now != version_;
        version_ = now;
        return moved;
    }

private:
    std::int64_t read() {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "PRAGMA data_version", -1, &st, nullptr) != SQLITE_OK ||
            sqlite3_step(st) != SQLITE_ROW)
            fail("cannot read the run's data version");
        const std::int64_t v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    }
    sqlite3* db_ = nullptr;
    std::int64_t version_ = 0;
};

// What a step may change: a transition anything; a deal edit or a hack only who holds an amount;
// set_feature a value, never which features exist; anything else nothing.
void checkStep(const World& world, int op, bool ok, const Snapshot& before, const Snapshot& after) {
    if (op == 8 && ok)
        return;
    if ((op == 12 || op == 18) && ok) {
        for (const auto& [type, total] : before.totals) {
            const auto it = after.totals.find(type);
            const long long now = it == after.totals.end() ? 0 : it->second;
            // Copies of replicable numeric features would break this; none are numeric.
            const auto* t = world.typeByPk(type);
            if (t && t->integer && now != total)
                fail("a deal or hack changed the total of type " + std::to_string(type));
        }
        return;
    }
    if (op == 3 && ok) {
        if (before.kinds != after.kinds)
            fail("set_feature added or removed a feature");
        return;
    }
    if (before.items != after.items)
        fail("operation " + std::to_string(op) + " changed features");
}

} // namespace

// The demo world with its PINs as plain text: the demo stores them hashed with the real rounds,
// and every login of a script would cost a full hash (most of an input's time).
World fuzzWorld() {
    World w = parseWorld(demoWorldJson());
    for (auto& p : w.players) {
        p.pin = kPins[(p.pk + 5) % 6];
        p.pinHash.clear();
        p.pinSalt.clear();
        p.pinIterations = 0;
    }
    return w;
}

// Opening a game takes far longer than a run: the demo game is seeded once into a file (in
// memory where the system has a RAM disk), one game is opened on a copy of it, and each run
// ends by putting that game's store back to the seed.
struct Fixture {
    std::string seed, run;
    World world = fuzzWorld();
    std::vector<std::string> transitionKeys;
    std::unique_ptr<Game> game;
    std::unique_ptr<Commits> commits;

    Fixture() {
        const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm")
                                              ? std::filesystem::path("/dev/shm")
                                              : std::filesystem::temp_directory_path();
        seed = (dir / ("fb-fuzz-seed-" + std::to_string(::getpid()) + ".sqlite")).string();
        run = seed + ".run";
        removeFiles();
        GameOptions options;
        options.pinHashIterations = 1;
        { Game seeding(seed, world, options); }
        std::filesystem::copy_file(seed, run);
        game = std::make_unique<Game>(run, world, options);
        commits = std::make_unique<Commits>(run);
        for (const auto& t : world.transitions)
            transitionKeys.push_back(t.key);
    }
    void removeFiles() const {
        std::error_code ec;
        for (const auto& f : {seed, seed + "-wal", seed + "-shm", run, run + "-wal", run + "-shm"})
            std::filesystem::remove(f, ec);
    }
};

Fixture* fixture = nullptr;

void removeFixtureFiles() {
    fixture->removeFiles();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!fixture) {
        fixture = new Fixture; // kept for the process: its files go at exit
        std::atexit(removeFixtureFiles);
    }
    Game& game = *fixture->game;
    const World& world = fixture->world;
    const std::vector<std::string>& transitionKeys = fixture->transitionKeys;
    Commits& commits = *fixture->commits;
    // The game goes back to its seed when the input ends, so whatever the input made in memory
    // is gone with it too.
    struct Restore {
        Fixture& f;
        ~Restore() {
            f.game->restoreStore(f.seed);
            f.commits->since();
        }
    } restore{*fixture};

    Input in{data, size};
    Snapshot before = snapshot(game);
    for (int step = 0; step < 24 && !in.empty(); ++step) {
        const int op = in.byte() % 19;
        const int caller = kCharacters[in.byte() % 6];
        const int target = kCharacters[in.byte() % 6];
        const int number = static_cast<int>(in.byte()) % 40;
        const std::string key = transitionKeys[in.byte() % transitionKeys.size()];
        const json b = body(in, before);
        bool ok = true;
        try {
            switch (op) {
            case 0: {
                json login = b;
                if (in.byte() % 2 == 0)
                    login = {{"pk", caller - 100}, {"password", kPins[(caller - 101) % 6]}};
                const std::string token = game.login(login, "10.0.0.1");
                if (!game.sessionPlayer(token))
                    fail("a fresh session is not valid");
                break;
            }
            case 1:
                game.player(caller - 100, target - 100);
                break;
            case 2:
                game.character(caller, target);
                break;
            case 3:
                game.setFeature(caller, in.byte() % 2 ? caller : target, b);
                break;
            case 4:
                game.kill(caller, target);
                break;
            case 5:
                game.featureTypes();
                break;
            case 6:
                game.transitions(caller);
                break;
            case 7:
                game.transition(caller, key);
                break;
            case 8:
                game.applyTransition(caller, key, in.byte() % 2 ? json{{"key", key}} : b);
                break;
            case 9:
                game.deals(caller);
                break;
            case 10: {
                json d = b;
                if (in.byte() % 2 == 0)
                    d = {{"initiator", caller}, {"acceptor", target}, {"price", number - 20}};
                game.createDeal(caller, d);
                break;
            }
            case 11:
                game.deal(caller, number);
                break;
            case 12:
                game.updateDeal(caller, number, b);
                break;
            case 13:
                game.addOperation(caller, b);
                break;
            case 14:
                game.updateOperation(caller, number, b);
                break;
            case 15:
                game.removeOperation(caller, number);
                break;
            case 16:
                game.hackLevel(caller, target);
                break;
            case 17:
                game.hackInspect(caller, target);
                break;
            case 18:
                game.hack(caller, target, b);
                break;
            }
        } catch (const ApiError& e) {
            ok = false;
            if (e.status < 400 || e.status > 499)
                fail("refusal with status " + std::to_string(e.status) + ": " + e.what());
            if (std::string(e.what()).empty())
                fail("refusal without a text");
        }
        // Anything else thrown would be a 500: it ends the run here as a finding.

        if (!commits.since())
            continue; // nothing committed: every feature is as it was
        Snapshot after = snapshot(game);
        checkStep(world, op, ok, before, after);
        before = std::move(after);
    }
    return 0;
}
