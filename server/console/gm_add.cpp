/*
 * Reads a password from standard input, stores the account in the database file and turns the
 * outcome into an exit status. A failure on the way, such as a missing line or a refused file,
 * reaches gmAdd() as an exception, which prints it and answers 1.
 */
#include "server/console/gm_add.hpp"

#include "server/console/accounts.hpp"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace fb::server::console {

namespace {

// PBKDF2 rounds for game masters' passwords, as for players' PINs.
constexpr int kPasswordRounds = 100000;

// One line from standard input; on a terminal with echo off while it is typed.
std::string readLine(const char* prompt) {
    const bool tty = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (tty) {
        std::cerr << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops input typed before echo went off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        // Restored before the check for failure below, or the throw would leave the terminal
        // without echo.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!got)
        throw std::runtime_error("no password given");
    // getline leaves the carriage return of a CRLF line, which would otherwise become part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

int gmAdd(const std::string& dbPath, const std::string& login) {
    try {
        const std::string password = readLine("Password: ");
        if (isatty(STDIN_FILENO) && readLine("Again: ") != password) {
            std::cerr << "fieldbook-server: the passwords differ\n";
            return 1;
        }
        const bool added = addAccountToFile(dbPath, login, password, kPasswordRounds);
        std::cout << (added ? "added game master " : "new password for game master ") << login
                  << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "fieldbook-server: " << e.what() << '\n';
        return 1;
    }
}

} // namespace fb::server::console
