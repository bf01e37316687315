#pragma once

// The console's pages and its JSON API under /gm/, on the game's own HTTPS port.

#include "server/world_check.hpp"

#include <functional>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace fb::server::console {

class Console;

class CodeSheet;

struct RouteOptions {
    bool secureCookie = true; // off only for plain HTTP on loopback, as the players' cookie
    // The kit: the code sheet of the running world as a PDF (it outlives the routes), and
    // what the world check said of the running world when the game loaded.
    CodeSheet* codeSheet = nullptr;
    std::function<std::vector<WorldProblem>()> worldProblems;
};

// `console` answers the console once the game has loaded (requests wait until then).
void addRoutes(httplib::Server& http, std::function<Console&()> console, RouteOptions options);

} // namespace fb::server::console
