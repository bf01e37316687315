/*
 * Makes the PDF of codes by running another executable on a copy of the world in a private folder.
 * pdf() holds the mutex and keeps the first success; make() writes the world, starts the child,
 * polls until it ends, runs out of time or the server stops, and then checks what was written. The
 * child's output goes to a file whose end is quoted in the error when the child fails.
 * runningWorld() supplies the function that yields the world's text.
 */
#include "server/console/kit.hpp"

#include "server/request.hpp"
#include "server/secrets.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace fb::server::console {

namespace {

const std::string kRefused = "Лист кодов не создан: ";

// A private folder for one run of the child, gone with this object.
class WorkDir {
public:
    WorkDir() {
        // An unset TMPDIR and an empty one both fall back to /tmp.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fieldbook-codes-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs the string's own buffer, and pattern
        // holds the real path afterwards.
        if (!::mkdtemp(pattern.data()))
            throw ApiError(500, kRefused + "нет временной папки (" + std::strerror(errno) + ")");
        path_ = pattern;
    }
    ~WorkDir() {
        // The overload with an error code reports a failed removal without throwing; an exception
        // leaving a destructor would end the server.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    std::string file(const char* name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file that cannot be opened gives an empty string, not an error; make() then finds no PDF
// header and refuses the result.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The last lines the child printed, enough to say what went wrong.
std::string tail(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // Keeps the end of the text: of 1000 bytes the last 600 remain, after an ellipsis.
    if (text.size() > 600)
        text = "…" + text.substr(text.size() - 600);
    return text;
}

// The child: the arguments as a list (no shell), its input empty, its output into a file, no
// other descriptor of the server's, the signals the server blocks for itself unblocked again.
pid_t spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& output) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added, so descriptor 1 must already be the output
    // file when 2 is made its copy.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // Nothing else of the server's: not its listening socket, the phones' connections or the
    // game's database.
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGHUP})
        sigaddset(&defaults, sig);
    // Blocked and ignored signals both survive exec, so the child gets an empty mask and the
    // default action for the four signals above.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The list holds pointers into program and args, which must stay unchanged until posix_spawn
    // returns. The first entry is the program's own name, and a null pointer ends the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, and it takes a path without
    // searching PATH.
    const int err = posix_spawn(&pid, program.c_str(), &files, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        throw ApiError(500, kRefused + "не удалось запустить " + program + " (" +
                                std::strerror(err) + ")");
    return pid;
}

} // namespace

std::string CodeSheet::pdf() {
    if (!available())
        throw ApiError(404, "Этот сервер не делает лист кодов: его печатает команда "
                            "fieldbook-server codes --world МИР --out ЛИСТ.pdf");
    std::lock_guard lock(mutex_);
    if (!made_)
        made_ = make();
    return *made_;
}

std::string CodeSheet::make() {
    const WorkDir dir;
    const std::string world = dir.file("world.json"), sheet = dir.file("codes.pdf"),
                      output = dir.file("output.txt");
    {
        // The enclosing block closes the file before the child opens it, and flush() brings a
        // failed write to light here.
        std::ofstream out(world, std::ios::binary);
        if (!(out << options_.world()) || !out.flush())
            throw ApiError(500, kRefused + "не записан файл мира во временную папку");
    }
    const pid_t child =
        spawn(options_.program, {"codes", "--world", world, "--out", sheet}, output);
    const auto deadline = std::chrono::steady_clock::now() + options_.limit;
    int status = 0;
    // The pause doubles up to a cap: 5, 10, 20, 40, 80, then 100 ms. A quick child is noticed soon
    // and a slow one costs few wake-ups.
    for (auto pause = std::chrono::milliseconds(5);;
         pause = std::min(pause * 2, decltype(pause)(100))) {
        // WNOHANG answers 0 while the child runs, which lets the loop look at stopping_ and the
        // deadline between checks.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            throw ApiError(500, kRefused + "потерян процесс (" + std::strerror(errno) + ")");
        // The killed child is also waited for, or it would remain a zombie and might still be
        // writing when the folder is removed.
        if (stopping_ || std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            if (stopping_)
                throw ApiError(503, kRefused + "сервер останавливается");
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(options_.limit).count();
            throw ApiError(500, kRefused + "не уложился в " + std::to_string(seconds) + " с");
        }
        std::this_thread::sleep_for(pause);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string how = WIFEXITED(status) ? "код " + std::to_string(WEXITSTATUS(status))
                                                  : "сигнал " + std::to_string(WTERMSIG(status));
        throw ApiError(500, kRefused + options_.program + " завершился (" + how +
                                "): " + tail(readAll(output)));
    }
    std::string pdf = readAll(sheet);
    // An exit status of 0 is not enough: the file must begin with the PDF signature. rfind from
    // position 0 compares the start alone.
    if (pdf.rfind("%PDF-", 0) != 0)
        throw ApiError(500,
                       kRefused + options_.program + " не записал PDF: " + tail(readAll(output)));
    return pdf;
}

// The returned function owns its strings and the digest function, so it can be called long after
// this returns. A text that is not empty wins, and the path is then not read.
std::function<std::string()> runningWorld(std::string text, std::string path,
                                          std::function<std::string()> digest) {
    if (!text.empty())
        return [text = std::move(text)] { return text; };
    return [path = std::move(path), digest = std::move(digest)] {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        // Inserting an empty buffer also sets the fail bit, so an empty file is refused here as
        // unreadable.
        if (!(s << in.rdbuf()))
            throw ApiError(500, kRefused + "файл мира " + path + " не читается");
        std::string now = s.str();
        // Compared at each call, since the file may be edited at any time while the game runs.
        if (sha256Hex(now) != digest())
            throw ApiError(409, kRefused + "файл мира " + path +
                                    " изменился после начала игры, а лист делается по миру, "
                                    "который идёт. Перезапустите сервер с этим файлом или "
                                    "напечатайте лист командой fieldbook-server codes");
        return now;
    };
}

} // namespace fb::server::console
