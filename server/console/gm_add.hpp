#pragma once

// `fieldbook-server gm-add`: a game master's account, its password taken from the terminal
// (not echoed, asked twice) or, when standard input is no terminal, as its first line.

#include <string>

namespace fb::server::console {

// Answers the exit status; says what happened on stdout, what went wrong on stderr.
int gmAdd(const std::string& dbPath, const std::string& login);

} // namespace fb::server::console
