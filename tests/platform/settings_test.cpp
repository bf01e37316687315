/*
 * Exercises the settings stores and the secret stores through their public calls. Two
 * parameterised suites run one contract over a memory and a file implementation, with a store
 * built in a temporary directory of its own for each run. Other tests open the same path with a
 * second instance, or read the file's bytes and mode directly, to see what really reached the
 * disk. The last suite puts the keychain store over a map-backed keyring plus a fallback file and
 * switches between runs whether the keyring answers, so a cookie has to be found, moved or cleared
 * in both places.
 */
#include "platform/log.hpp"
#include "platform/settings.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace fb {
namespace {

// A value that trips naive INI and JSON writers: commas, quotes, '=', ';', line breaks, non-ASCII.
const std::string kAwkward = R"([{"id": 1, "name": "a=b; c"}, "x,y"])"
                             "\nline two \xD0\xBA\xD0\xBE\xD0\xB4";

// Reads the disk itself, so text that a store still holds only in memory does not show up. A file
// that cannot be opened gives an empty string, so a check that some text is absent also passes
// when the file is gone.
std::string readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// Masks off the file type, so a regular file with mode 0100600 gives 0600. A failed stat gives 0,
// which differs from the expected 0600, so a missing file fails the check instead of slipping
// through.
mode_t fileMode(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

// ---- settings: the same contract for the memory and the file store ----

struct SettingsFactory {
    // Ends up in the test's name through the generator lambda, so gtest needs it to be unique in
    // the suite and free of spaces and punctuation.
    const char* name;
    std::function<std::unique_ptr<SettingsStore>(const std::string& dir)> make;
};

class SettingsContract : public ::testing::TestWithParam<SettingsFactory> {
protected:
    QTemporaryDir dir;
    // Members are initialised in declaration order, so `dir` has to stay above `store`: the
    // factory needs the path of a directory that already exists. Destruction runs the other way,
    // so the store is gone before its directory is removed.
    std::unique_ptr<SettingsStore> store = GetParam().make(dir.path().toStdString());
};

TEST_P(SettingsContract, SetGetHasRemoveDeleteAll) {
    SettingsStore& s = *store;
    EXPECT_FALSE(s.has("PlayerID"));
    // A missing key is told apart from a stored zero or an empty text: both getters give nullopt.
    EXPECT_EQ(s.getString("PlayerID"), std::nullopt);
    EXPECT_EQ(s.getInt("PlayerID"), std::nullopt);

    s.setInt("PlayerID", 42);
    // Lies below the 32-bit minimum of -2'147'483'648, so a store that narrowed the number on the
    // way would return a different one.
    s.setInt("Big", -9'000'000'000);
    s.setString("FeaturesTypes", kAwkward);
    // Begins with digits on purpose. A parser that stops at the first letter would give 12, while
    // the contract wants nullopt unless the whole text is a number.
    s.setString("NotANumber", "12abc");
    s.setString("Empty", "");

    EXPECT_TRUE(s.has("PlayerID"));
    EXPECT_EQ(s.getInt("PlayerID"), 42);
    EXPECT_EQ(s.getInt("Big"), -9'000'000'000);
    EXPECT_EQ(s.getString("FeaturesTypes"), kAwkward);
    EXPECT_EQ(s.getInt("NotANumber"), std::nullopt);
    EXPECT_EQ(s.getInt("FeaturesTypes"), std::nullopt);
    // An empty text is a value like any other, so a store must not treat it as a missing key.
    EXPECT_TRUE(s.has("Empty"));
    EXPECT_EQ(s.getString("Empty"), "");

    s.setInt("PlayerID", 7);
    EXPECT_EQ(s.getInt("PlayerID"), 7);

    s.remove("PlayerID");
    EXPECT_FALSE(s.has("PlayerID"));
    EXPECT_TRUE(s.has("FeaturesTypes"));

    s.deleteAll();
    // Lists the keys still present at this point; PlayerID was already removed above.
    for (const char* key : {"Big", "FeaturesTypes", "NotANumber", "Empty"})
        EXPECT_FALSE(s.has(key)) << key;
}

// Runs the contract once per factory, with names such as
// Stores/SettingsContract.SetGetHasRemoveDeleteAll/Memory. A new store joins by adding a factory
// here.
INSTANTIATE_TEST_SUITE_P(
    Stores, SettingsContract,
    ::testing::Values(
        SettingsFactory{"Memory",
                        [](const std::string&) { return std::make_unique<MemorySettingsStore>(); }},
        SettingsFactory{"File",
                        [](const std::string& d) {
                            return std::make_unique<FileSettingsStore>(d + "/settings.ini");
                        }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FileSettingsStore, PersistsAcrossInstancesAndDeleteAllEmptiesTheFile) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/settings.ini";
    {
        FileSettingsStore first(path);
        first.setInt("PlayerID", 42);
        first.setString("FeaturesTypes", kAwkward);
        // The file is read while `first` is still alive, so the flush, not the destructor, must
        // have written it.
        first.flush();
        // Flushed means on disk, not just in a cache shared by the instances of this process.
        EXPECT_NE(readFile(path).find("PlayerID"), std::string::npos);
    }
    {
        FileSettingsStore second(path);
        EXPECT_EQ(second.getInt("PlayerID"), 42);
        EXPECT_EQ(second.getString("FeaturesTypes"), kAwkward);
        second.deleteAll();
        second.flush();
    }
    // Holds whether the store empties the file or deletes it, because readFile gives an empty
    // string for a missing one.
    EXPECT_EQ(readFile(path).find("PlayerID"), std::string::npos);
    FileSettingsStore third(path);
    EXPECT_FALSE(third.has("PlayerID"));
    EXPECT_FALSE(third.has("FeaturesTypes"));
}

// ---- secrets ----

struct SecretFactory {
    const char* name;
    std::function<std::unique_ptr<SecretStore>(const std::string& dir)> make;
};

class SecretContract : public ::testing::TestWithParam<SecretFactory> {
protected:
    QTemporaryDir dir;
    std::unique_ptr<SecretStore> store = GetParam().make(dir.path().toStdString());
};

TEST_P(SecretContract, SetGetRemoveAndNeverLogTheValue) {
    // Created before the first call on the store, so whatever get, set and remove log is there to
    // be searched at the end.
    log::Capture cap;
    SecretStore& s = *store;
    const std::string secret = "s3cr3t-cookie-value";
    EXPECT_EQ(s.get("UserAuthCookie"), std::nullopt);
    s.set("UserAuthCookie", secret);
    s.set("Other", kAwkward);
    EXPECT_EQ(s.get("UserAuthCookie"), secret);
    EXPECT_EQ(s.get("Other"), kAwkward);
    // The replacement is a secret as well, which is why the log is searched for it too.
    s.set("UserAuthCookie", "replaced");
    EXPECT_EQ(s.get("UserAuthCookie"), "replaced");
    s.remove("UserAuthCookie");
    EXPECT_EQ(s.get("UserAuthCookie"), std::nullopt);
    EXPECT_EQ(s.get("Other"), kAwkward);
    // Removing an unknown key must pass quietly; an exception here would fail the test.
    s.remove("never there");
    EXPECT_EQ(cap.all().find(secret), std::string::npos);
    EXPECT_EQ(cap.all().find("replaced"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SecretContract,
    ::testing::Values(
        SecretFactory{"Memory",
                      [](const std::string&) { return std::make_unique<MemorySecretStore>(); }},
        SecretFactory{"File",
                      [](const std::string& d) {
                          return std::make_unique<FileSecretStore>(d + "/secrets.json");
                      }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(FileSecretStore, PrivateFromTheStartAndPersistsAcrossInstances) {
    QTemporaryDir dir;
    // The `sub` directory does not exist yet, so the first write has to create it.
    const std::string path = dir.path().toStdString() + "/sub/secrets.json";
    // With an open umask a file created with default permissions would be world-readable.
    const mode_t oldMask = ::umask(0);
    // The umask belongs to the whole process, so only this one write runs under the open mask
    // before the old one is put back.
    FileSecretStore(path).set("UserAuthCookie", "abc");
    ::umask(oldMask);
    EXPECT_EQ(fileMode(path), 0600u);

    FileSecretStore second(path);
    EXPECT_EQ(second.get("UserAuthCookie"), "abc");
    second.remove("UserAuthCookie");
    EXPECT_EQ(FileSecretStore(path).get("UserAuthCookie"), std::nullopt);
    // Looks at the raw bytes, because a value could be hidden from get and still lie in the file.
    EXPECT_EQ(readFile(path).find("abc"), std::string::npos);
}

TEST(FileSecretStore, AnOpenFileLeftByOthersBecomesPrivateOnWrite) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/secrets.json";
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"Kept":"yes"})");
    f.close();
    ::chmod(path.c_str(), 0644);

    FileSecretStore s(path);
    s.set("UserAuthCookie", "abc");
    // Rewriting an existing file in place keeps its mode, here 0644, so the store has to tighten
    // it explicitly.
    EXPECT_EQ(fileMode(path), 0600u);
    // The entry that was there before must survive the write that adds a new one.
    EXPECT_EQ(s.get("Kept"), "yes");
}

TEST(FileSecretStore, DamagedFileIsIgnoredWithAWarningAndRepairedByTheNextWrite) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/secrets.json";
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();

    log::Capture cap;
    FileSecretStore s(path);
    EXPECT_EQ(s.get("UserAuthCookie"), std::nullopt);
    EXPECT_TRUE(cap.contains("damaged"));
    s.set("UserAuthCookie", "abc");
    // A separate instance has to parse the file again, which shows that the write left valid
    // content and not just a good value in memory.
    EXPECT_EQ(FileSecretStore(path).get("UserAuthCookie"), "abc");
}

// Points D-Bus at nothing, so no keyring can answer, whatever the machine has running.
class NoKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        // Both lines must run before the variable is overwritten. qgetenv gives an empty array for
        // an unset variable and for an empty one, so the flag is what lets TearDown choose between
        // restoring and unsetting.
        saved_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        hadValue_ = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/fieldbook-test-bus");
    }
    void TearDown() override {
        if (hadValue_)
            qputenv("DBUS_SESSION_BUS_ADDRESS", saved_);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    QByteArray saved_;
    bool hadValue_ = false;
};

TEST_F(NoKeyring, KeychainStoreFallsBackToAPrivateFileWithOneWarning) {
    QTemporaryDir dir;
    const std::string fallback = dir.path().toStdString() + "/secrets.json";
    log::Capture cap;
    {
        KeychainSecretStore s("fieldbook-test", fallback);
        EXPECT_EQ(s.get("UserAuthCookie"), std::nullopt);
        s.set("UserAuthCookie", "cookie-value-xyz");
        EXPECT_EQ(s.get("UserAuthCookie"), "cookie-value-xyz");
    }
    EXPECT_EQ(fileMode(fallback), 0600u);
    EXPECT_EQ(FileSecretStore(fallback).get("UserAuthCookie"), "cookie-value-xyz");

    std::size_t warnings = 0;
    // Adds 1 for a matching warning and 0 otherwise. The get, set and get above all meet the dead
    // bus, yet together they may warn only once.
    for (const auto& [level, line] : cap.lines())
        warnings += level == log::Level::Warning && line.find("keyring") != std::string::npos;
    EXPECT_EQ(warnings, 1u) << cap.all();
    EXPECT_EQ(cap.all().find("cookie-value-xyz"), std::string::npos);

    KeychainSecretStore again("fieldbook-test", fallback);
    again.remove("UserAuthCookie");
    EXPECT_EQ(FileSecretStore(fallback).get("UserAuthCookie"), std::nullopt);
}

} // namespace
} // namespace fb

namespace fb {
namespace {

// A keyring that answers from a map, or does not answer at all (no keyring on this machine).
struct FakeKeyringState {
    // Looked up on every call, so changing it also affects stores that were made earlier.
    bool answers = true;
    std::map<std::string, std::string> entries;
};

// Keeps its state by reference, so entries outlive a single store as they would in a real keyring.
// The state object must outlive each fake built on it.
class FakeKeyring : public Keyring {
public:
    explicit FakeKeyring(FakeKeyringState& s) : s_(s) {}
    Answer read(const std::string& key) override {
        if (!s_.answers)
            return {false, std::nullopt, "no keyring"};
        auto it = s_.entries.find(key);
        // A keyring that answers but lacks the key gives true with nullopt, which is different
        // from the false of one that cannot be reached.
        return {true, it == s_.entries.end() ? std::nullopt : std::optional(it->second), {}};
    }
    Answer write(const std::string& key, const std::string& value) override {
        if (!s_.answers)
            return {false, std::nullopt, "no keyring"};
        s_.entries[key] = value;
        return {true, std::nullopt, {}};
    }
    Answer remove(const std::string& key) override {
        if (!s_.answers)
            return {false, std::nullopt, "no keyring"};
        s_.entries.erase(key);
        return {true, std::nullopt, {}};
    }

private:
    FakeKeyringState& s_;
};

class KeychainStoreAcrossRuns : public ::testing::Test {
protected:
    // One run of the app: a fresh store over the same keyring and fallback file.
    KeychainSecretStore run(bool keyringAnswers) {
        // The flag is shared, so each call to run also switches the keyring for stores still held
        // from earlier calls.
        keyring.answers = keyringAnswers;
        return KeychainSecretStore(std::make_unique<FakeKeyring>(keyring), path);
    }
    QTemporaryDir dir;
    std::string path = dir.path().toStdString() + "/secrets.json";
    FakeKeyringState keyring;
};

TEST_F(KeychainStoreAcrossRuns, ResetWithAKeyringClearsTheCookieAFileOnlyRunLeft) {
    run(false).set("UserAuthCookie", "tok");
    // Without this, the later check that the text is gone would prove nothing.
    ASSERT_NE(readFile(path).find("tok"), std::string::npos);

    run(true).remove("UserAuthCookie"); // the reset

    EXPECT_EQ(readFile(path).find("tok"), std::string::npos);
    EXPECT_EQ(run(false).get("UserAuthCookie"), std::nullopt);
    EXPECT_EQ(run(true).get("UserAuthCookie"), std::nullopt);
}

TEST_F(KeychainStoreAcrossRuns, ResetAsksTheKeyringEvenAfterItFailedEarlierInTheRun) {
    run(true).set("UserAuthCookie", "tok");
    auto s = run(false);
    EXPECT_EQ(s.get("UserAuthCookie"), std::nullopt); // no answer: the file from now on
    keyring.answers = true;                           // a keyring that was slow to start
    s.remove("UserAuthCookie");
    // The store had already turned to the file, so this holds only if remove tries the keyring
    // again.
    EXPECT_EQ(keyring.entries.count("UserAuthCookie"), 0u);
    EXPECT_EQ(run(true).get("UserAuthCookie"), std::nullopt);
}

TEST_F(KeychainStoreAcrossRuns, ACookieLeftInTheFileIsFoundAndMovedIntoTheKeyring) {
    run(false).set("UserAuthCookie", "tok");
    // The keyring's map is still empty here, so the value can only come from the file. Reading it
    // also moves it: the entry appears in the map and leaves the file.
    EXPECT_EQ(run(true).get("UserAuthCookie"), "tok");
    EXPECT_EQ(keyring.entries["UserAuthCookie"], "tok");
    EXPECT_EQ(readFile(path).find("tok"), std::string::npos);

    // A later login with the keyring leaves no stale copy in the file either.
    run(false).set("UserAuthCookie", "old");
    // Writing to the keyring must also clear the file, or a later run without a keyring would
    // bring back "old".
    run(true).set("UserAuthCookie", "new");
    EXPECT_EQ(readFile(path).find("old"), std::string::npos);
    EXPECT_EQ(run(true).get("UserAuthCookie"), "new");
}

} // namespace
} // namespace fb
