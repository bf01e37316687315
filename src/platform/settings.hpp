#pragma once

// The persisted key-value settings store and the protected store for secrets.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace fb {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setInt(const std::string& key, std::int64_t value) = 0;
    virtual std::optional<std::string> getString(const std::string& key) const = 0;
    // Absent when the key is missing or does not hold a whole number.
    virtual std::optional<std::int64_t> getInt(const std::string& key) const = 0;
    virtual bool has(const std::string& key) const = 0;
    virtual void remove(const std::string& key) = 0;
    virtual void deleteAll() = 0;
    virtual void flush() = 0;
};

// Keeps everything in memory; for tests.
class MemorySettingsStore : public SettingsStore {
public:
    void setString(const std::string& key, const std::string& value) override;
    void setInt(const std::string& key, std::int64_t value) override;
    std::optional<std::string> getString(const std::string& key) const override;
    std::optional<std::int64_t> getInt(const std::string& key) const override;
    bool has(const std::string& key) const override;
    void remove(const std::string& key) override;
    void deleteAll() override;
    void flush() override;

private:
    std::map<std::string, std::string> values_;
};

// QSettings in an INI file at the given path.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(const std::string& path);
    ~FileSettingsStore() override;
    void setString(const std::string& key, const std::string& value) override;
    void setInt(const std::string& key, std::int64_t value) override;
    std::optional<std::string> getString(const std::string& key) const override;
    std::optional<std::int64_t> getInt(const std::string& key) const override;
    bool has(const std::string& key) const override;
    void remove(const std::string& key) override;
    void deleteAll() override;
    void flush() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Protected storage for credentials. Values never reach the log.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual void set(const std::string& key, const std::string& value) = 0;
    virtual std::optional<std::string> get(const std::string& key) = 0;
    virtual void remove(const std::string& key) = 0;
};

class MemorySecretStore : public SecretStore {
public:
    void set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;
    void remove(const std::string& key) override;

private:
    std::map<std::string, std::string> values_;
};

// A file readable and writable only by the user (mode 0600), for machines without a keyring.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(std::string path);
    void set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;
    void remove(const std::string& key) override;

private:
    std::string path_;
};

// A system keyring as the secret store sees it: every call says whether the keyring answered
// at all (a missing entry is an answer), and a read brings the value when there is one.
class Keyring {
public:
    struct Answer {
        bool answered = false;
        std::optional<std::string> value; // reads only
        std::string error;                // why it did not answer
    };
    virtual ~Keyring() = default;
    virtual Answer read(const std::string& key) = 0;
    virtual Answer write(const std::string& key, const std::string& value) = 0;
    virtual Answer remove(const std::string& key) = 0;
};

// The system keyring through QtKeychain under the given service name. When the keyring does not
// answer, falls back to a FileSecretStore at fallbackPath and logs a warning once. A secret
// lives in one place at a time, but a run without a keyring may have left one in the file:
// reads look there when the keyring has none, and removal clears both places.
class KeychainSecretStore : public SecretStore {
public:
    KeychainSecretStore(std::string service, std::string fallbackPath);
    KeychainSecretStore(std::unique_ptr<Keyring> keyring, std::string fallbackPath);
    ~KeychainSecretStore() override;
    void set(const std::string& key, const std::string& value) override;
    std::optional<std::string> get(const std::string& key) override;
    void remove(const std::string& key) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace fb
