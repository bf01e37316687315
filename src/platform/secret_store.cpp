/*
 * Keeps secrets by key in memory, in a JSON file, or in the system keyring with the file as a
 * fallback. The keyring store asks the keyring first; once a call goes unanswered, it reads and
 * writes the file for the rest of its life, though removals still go to both. Keyring jobs are
 * asynchronous, so each call waits in a nested event loop, where other events of the program can
 * run before it returns. The file store holds no cache: every call reads the file again, and a
 * change rewrites it whole.
 */
#include "platform/log.hpp"
#include "platform/settings.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fb {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives the error a fixed name for the log, put before the backend's own text. OtherError and
// values without a case end at the last return.
const char* errorName(QKeychain::Error e) {
    switch (e) {
    case QKeychain::NoError:
        return "NoError";
    case QKeychain::EntryNotFound:
        return "EntryNotFound";
    case QKeychain::CouldNotDeleteEntry:
        return "CouldNotDeleteEntry";
    case QKeychain::AccessDeniedByUser:
        return "AccessDeniedByUser";
    case QKeychain::AccessDenied:
        return "AccessDenied";
    case QKeychain::NoBackendAvailable:
        return "NoBackendAvailable";
    case QKeychain::NotImplemented:
        return "NotImplemented";
    case QKeychain::OtherError:
        break;
    }
    return "OtherError";
}

// How long a keyring may take to answer before we stop asking it.
constexpr int kKeyringTimeoutMs = 3000;

} // namespace

// ---- MemorySecretStore ----

void MemorySecretStore::set(const std::string& key, const std::string& value) {
    values_[key] = value;
}
std::optional<std::string> MemorySecretStore::get(const std::string& key) {
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}
void MemorySecretStore::remove(const std::string& key) {
    values_.erase(key);
}

// ---- FileSecretStore ----
// A JSON object of key to value. Rewritten whole through a temporary file that is private from
// its first byte and then renamed over the old one, so a crash never leaves a readable or
// half-written file.

namespace {

// A missing file is the normal first-run state and gives an empty object without a warning. An
// unreadable or damaged file gives the same result, but is logged.
QJsonObject readSecretFile(const std::string& path) {
    QFile f(q(path));
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        log::warning("secret file " + path + " could not be read");
        return {};
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        log::warning("secret file " + path + " is damaged; its contents were ignored");
        return {};
    }
    return doc.object();
}

// write() may take only part of the data: if 60 of 100 bytes go out, the pointer moves on by 60
// and the loop tries the other 40. A call interrupted by a signal before writing anything is
// repeated.
bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Failures are logged and not returned, so callers cannot tell that a secret was not stored. Until
// the rename succeeds the old file stays as it was.
void writeSecretFile(const std::string& path, const QJsonObject& obj) {
    const QString dir = QFileInfo(q(path)).absolutePath();
    if (!QDir().mkpath(dir)) {
        log::error("secret file " + path + ": folder could not be created");
        return;
    }
    // The temporary file sits beside the target because rename() replaces a file in one step only
    // within one file system.
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log::error("secret file " + path + " could not be written");
        return;
    }
    // A leftover temporary file from an older run may carry other permissions.
    bool ok = ::fchmod(fd, 0600) == 0;
    ok = ok && writeAll(fd, QJsonDocument(obj).toJson(QJsonDocument::Compact));
    // The data must be on disk before the rename, or a power loss could leave the final name
    // pointing at missing contents.
    ok = ::fsync(fd) == 0 && ok;
    // The call stands before "&& ok" so that the descriptor is closed even when an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        log::error("secret file " + path + " could not be written");
    }
}

} // namespace

FileSecretStore::FileSecretStore(std::string path) : path_(std::move(path)) {}

void FileSecretStore::set(const std::string& key, const std::string& value) {
    QJsonObject obj = readSecretFile(path_);
    obj.insert(q(key), q(value));
    writeSecretFile(path_, obj);
}

std::optional<std::string> FileSecretStore::get(const std::string& key) {
    const QJsonObject obj = readSecretFile(path_);
    const auto it = obj.constFind(q(key));
    // A value that is not a JSON string counts as no entry.
    if (it == obj.constEnd() || !it->isString())
        return std::nullopt;
    return it->toString().toStdString();
}

void FileSecretStore::remove(const std::string& key) {
    QJsonObject obj = readSecretFile(path_);
    // An absent key ends here, which spares a rewrite of the file and does not create one that was
    // never there.
    if (!obj.contains(q(key)))
        return;
    obj.remove(q(key));
    writeSecretFile(path_, obj);
}

// ---- KeychainSecretStore ----

namespace {

class QtKeyring : public Keyring {
public:
    explicit QtKeyring(std::string service) : service_(std::move(service)) {}

    Answer read(const std::string& key) override {
        return run(new QKeychain::ReadPasswordJob(q(service_)), key, true);
    }
    Answer write(const std::string& key, const std::string& value) override {
        auto* job = new QKeychain::WritePasswordJob(q(service_));
        job->setTextData(q(value));
        return run(job, key, false);
    }
    Answer remove(const std::string& key) override {
        return run(new QKeychain::DeletePasswordJob(q(service_)), key, false);
    }

private:
    // Runs the job to completion (or timeout) in a local event loop.
    Answer run(QKeychain::Job* job, const std::string& key, bool isRead) {
        Answer out;
        // Without an application object there is no event dispatcher to deliver the answer. The
        // job has not started, so it will not delete itself and is deleted here.
        if (QCoreApplication::instance() == nullptr) {
            delete job;
            out.error = "no application object";
            return out;
        }
        // The job deletes itself after it finishes, including when that happens after the timeout.
        // Code after the wait must therefore not touch the job, and the handler copies out all
        // that is needed.
        job->setAutoDelete(true);
        job->setKey(q(key));
        QEventLoop loop;
        bool done = false;
        QKeychain::Error error = QKeychain::NoError;
        auto conn = QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
            done = true;
            error = j->error();
            out.error = j->errorString().toStdString();
            // The cast holds because only read() passes isRead as true, and it creates a
            // ReadPasswordJob.
            if (isRead && j->error() == QKeychain::NoError) {
                auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
                out.value = r->textData().toStdString();
            }
            loop.quit();
        });
        // The loop is the timer's context, so a timer still pending when this call returns dies
        // with the loop.
        QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
        job->start();
        // A job may finish inside start(). Its quit() would then come before exec() and be lost,
        // and the loop would wait for the full timeout. User input is held back during the wait,
        // so a second tap cannot re-enter the caller.
        if (!done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // A job that has not answered may still finish later; it must not reach our locals.
        QObject::disconnect(conn);
        if (!done) {
            out.error = "no answer within " + std::to_string(kKeyringTimeoutMs / 1000) + " s";
            return out;
        }
        // A missing entry is an answer, not a failure of the keyring.
        out.answered = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        // EntryNotFound also carries an error text, so the text is cleared for answered calls and
        // kept, with the error's name in front, for the others.
        if (!out.answered)
            out.error = std::string(errorName(error)) + ": " + out.error;
        else
            out.error.clear();
        return out;
    }

    std::string service_;
};

} // namespace

struct KeychainSecretStore::Impl {
    std::unique_ptr<Keyring> keyring;
    FileSecretStore fallback;
    bool useFallback = false;

    Impl(std::unique_ptr<Keyring> k, std::string fallbackPath)
        : keyring(std::move(k)), fallback(std::move(fallbackPath)) {}

    // Nothing sets the flag back, so a keyring that timed out once does not delay every later read
    // and write by another three seconds. A keyring that recovers is used again by a new store
    // object.
    void switchToFallback(const std::string& reason) {
        useFallback = true;
        log::warning("No system keyring available (" + reason +
                     "); secrets are kept in a file readable only by this user");
    }
};

KeychainSecretStore::KeychainSecretStore(std::string service, std::string fallbackPath)
    : KeychainSecretStore(std::make_unique<QtKeyring>(std::move(service)),
                          std::move(fallbackPath)) {}

KeychainSecretStore::KeychainSecretStore(std::unique_ptr<Keyring> keyring, std::string fallbackPath)
    : impl_(std::make_unique<Impl>(std::move(keyring), std::move(fallbackPath))) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::set(const std::string& key, const std::string& value) {
    if (!impl_->useFallback) {
        const auto out = impl_->keyring->write(key, value);
        if (out.answered) {
            // An older copy in the file would outlive a later removal from the keyring.
            impl_->fallback.remove(key);
            return;
        }
        impl_->switchToFallback(out.error);
    }
    impl_->fallback.set(key, value);
}

std::optional<std::string> KeychainSecretStore::get(const std::string& key) {
    if (!impl_->useFallback) {
        const auto out = impl_->keyring->read(key);
        if (out.answered && out.value)
            return out.value;
        if (out.answered) {
            // Left in the file by a run without a keyring: move it into the keyring.
            auto kept = impl_->fallback.get(key);
            // The file copy goes only after the keyring has taken the secret. If the write is not
            // answered, the copy stays, the value is still returned, and the next get() tries the
            // move again.
            if (kept && impl_->keyring->write(key, *kept).answered)
                impl_->fallback.remove(key);
            return kept;
        }
        impl_->switchToFallback(out.error);
    }
    return impl_->fallback.get(key);
}

void KeychainSecretStore::remove(const std::string& key) {
    // Both places, whatever either answers: a removed secret must not come back in a later run.
    const auto out = impl_->keyring->remove(key);
    // The flag is tested so that the switch, and its warning, happens only once.
    if (!out.answered && !impl_->useFallback)
        impl_->switchToFallback(out.error);
    impl_->fallback.remove(key);
}

} // namespace fb
