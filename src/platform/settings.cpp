/*
 * Stores settings as key and value pairs, either in a map in memory or in an INI file through
 * QSettings. Both stores read integers by parsing the string form, so a number and its text are
 * interchangeable. File changes are held by QSettings and are certain to be attempted on disk at
 * flush(), deleteAll() or destruction.
 */
#include "platform/settings.hpp"

#include "platform/log.hpp"

#include <QSettings>
#include <QString>

#include <charconv>

namespace fb {
namespace {

// Accepts the text only when all of it is one number in range. "42" gives 42, while "42x", " 7",
// "+5", empty text and 9223372036854775808 (one above the maximum) give no value.
std::optional<std::int64_t> parseInt(const std::string& text) {
    std::int64_t v = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    auto [ptr, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || ptr != last || text.empty())
        return std::nullopt;
    return v;
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// ---- MemorySettingsStore ----

void MemorySettingsStore::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
}
void MemorySettingsStore::setInt(const std::string& key, std::int64_t value) {
    // Kept as text, so getString() after setInt(key, 5) returns "5".
    values_[key] = std::to_string(value);
}
std::optional<std::string> MemorySettingsStore::getString(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}
std::optional<std::int64_t> MemorySettingsStore::getInt(const std::string& key) const {
    auto s = getString(key);
    // A missing key and a text that is not an integer both come back as no value; has() tells them
    // apart.
    return s ? parseInt(*s) : std::nullopt;
}
bool MemorySettingsStore::has(const std::string& key) const {
    return values_.count(key) > 0;
}
void MemorySettingsStore::remove(const std::string& key) {
    values_.erase(key);
}
void MemorySettingsStore::deleteAll() {
    values_.clear();
}
void MemorySettingsStore::flush() {}

// ---- FileSettingsStore ----

struct FileSettingsStore::Impl {
    explicit Impl(const std::string& file) : settings(q(file), QSettings::IniFormat), path(file) {}
    QSettings settings;
    std::string path;
    // The argument completes the sentence "could not be ...", so callers pass "read" or "written".
    void reportStatus(const char* when) {
        const auto st = settings.status();
        if (st == QSettings::AccessError)
            log::warning(std::string("settings file ") + path + " could not be " + when);
        else if (st == QSettings::FormatError)
            log::warning("settings file " + path + " is damaged; its values were ignored");
    }
};

FileSettingsStore::FileSettingsStore(const std::string& path)
    : impl_(std::make_unique<Impl>(path)) {
    // QSettings reads the file while it is constructed, so its status already shows a failed read.
    impl_->reportStatus("read");
}

FileSettingsStore::~FileSettingsStore() {
    // The outcome is not logged here; call flush() first where a failed write should show up in
    // the log.
    impl_->settings.sync();
}

void FileSettingsStore::setString(const std::string& key, const std::string& value) {
    impl_->settings.setValue(q(key), q(value));
}
void FileSettingsStore::setInt(const std::string& key, std::int64_t value) {
    impl_->settings.setValue(q(key), static_cast<qlonglong>(value));
}
std::optional<std::string> FileSettingsStore::getString(const std::string& key) const {
    const QVariant v = impl_->settings.value(q(key));
    if (!v.isValid())
        return std::nullopt;
    return v.toString().toStdString();
}
std::optional<std::int64_t> FileSettingsStore::getInt(const std::string& key) const {
    auto s = getString(key);
    return s ? parseInt(*s) : std::nullopt;
}
bool FileSettingsStore::has(const std::string& key) const {
    return impl_->settings.contains(q(key));
}
void FileSettingsStore::remove(const std::string& key) {
    // QSettings treats "/" in keys as nesting, so removing "a" also removes "a/b".
    impl_->settings.remove(q(key));
}
void FileSettingsStore::deleteAll() {
    impl_->settings.clear();
    impl_->settings.sync();
    impl_->reportStatus("written");
}
void FileSettingsStore::flush() {
    // sync() also takes in changes that other processes have made to the file since the last one.
    impl_->settings.sync();
    impl_->reportStatus("written");
}

} // namespace fb
