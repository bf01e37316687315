/*
 * Serves the game master's console over HTTP: its page, script and style, and an API under
 * /gm/api/. Most API requests pass through gm(), which finds the session by the cookie, checks the
 * CSRF token for a change and calls the handler, while answer() turns the result or the exception
 * into a response. Sign-in uses answer() alone, having no session yet, and the two downloads check
 * the session themselves because their bodies are not JSON. The handlers share one State and ask
 * it for the Console on each request.
 */
#include "server/console/routes.hpp"

#include "server/console/console.hpp"
#include "server/console/kit.hpp"
#include "server/world_check.hpp"

#include "common/numbers.hpp"

#include <httplib.h>

#include <iostream>

namespace fb::server {
// Compiled in from server/console/web.
std::string consolePageHtml();
std::string consoleScriptJs();
std::string consoleStyleCss();
} // namespace fb::server

namespace fb::server::console {

namespace {

const char* kCookieName = "fieldbook_gm";
const char* kJson = "application/json; charset=utf-8";
const char* kText = "text/plain; charset=utf-8";

// The value of one cookie among the request's Cookie headers.
std::string cookie(const httplib::Request& req, std::string_view name) {
    auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        // Cuts the header at semicolons without copying. In "a=1; fieldbook_gm=xyz" the second
        // piece loses its leading space, and its name up to the first equals sign must match
        // whole. A value may itself hold equals signs.
        std::string_view v = it->second;
        while (!v.empty()) {
            const auto semi = v.find(';');
            std::string_view piece = v.substr(0, semi);
            while (!piece.empty() && piece.front() == ' ')
                piece.remove_prefix(1);
            const auto eq = piece.find('=');
            if (eq != std::string_view::npos && piece.substr(0, eq) == name)
                return std::string(piece.substr(eq + 1));
            // The last piece has no semicolon. npos + 1 wraps to 0, so without this break the same
            // piece would be read forever.
            if (semi == std::string_view::npos)
                break;
            v.remove_prefix(semi + 1);
        }
    }
    return {};
}

// A body that does not parse is the client's mistake and becomes a 400; left alone, the exception
// would reach answer() as an internal error. Whether the JSON is an object is left to the Console.
json body(const httplib::Request& req) {
    try {
        return json::parse(req.body);
    } catch (const json::exception&) {
        throw ApiError(400, "Некорректный JSON в запросе");
    }
}

// Shared by pages, API answers and downloads. The answers carry players' data and the CSRF token,
// so no cache may keep them; the other headers stop the browser from guessing another type,
// showing the page in a frame or sending its address on as a referrer.
void noStore(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Referrer-Policy", "no-referrer");
}

// An ApiError's text is written for the game master and is sent as it stands. The text of other
// exceptions goes to stderr alone, and the client gets a general message.
template <class F> void answer(httplib::Response& res, const F& f) {
    noStore(res);
    try {
        const json out = f();
        res.status = 200;
        // dump() stays inside the try because it throws on text that is not valid UTF-8; the
        // handler below then replaces the 200 with a 500.
        res.set_content(out.dump(), kJson);
    } catch (const ApiError& e) {
        res.status = e.status;
        res.set_content(e.what(), kText);
    } catch (const std::exception& e) {
        std::cerr << "fieldbook-server: console: internal error: " << e.what() << '\n';
        res.status = 500;
        res.set_content("Внутренняя ошибка сервера", kText);
    }
}

// A missing parameter and an empty one both give 0, which the log filter reads as no restriction.
// Negative numbers and text that is no number are refused with a 400.
std::int64_t queryNumber(const httplib::Request& req, const char* key) {
    if (!req.has_param(key) || req.get_param_value(key).empty())
        return 0;
    const auto v = ParseWhole64(req.get_param_value(key));
    if (!v || *v < 0)
        throw ApiError(400, std::string("Неверное число в параметре ") + key);
    return *v;
}

Console::LogFilter logFilter(const httplib::Request& req) {
    Console::LogFilter f;
    f.character = static_cast<int>(queryNumber(req, "character"));
    f.kind = req.get_param_value("kind");
    f.since = queryNumber(req, "since");
    f.until = queryNumber(req, "until");
    f.afterPk = queryNumber(req, "after");
    // Without a limit, or with 0, the filter keeps its default of 200. A larger one is cut before
    // it is narrowed to int: 100000 becomes 5000.
    if (const auto limit = queryNumber(req, "limit"); limit > 0)
        f.limit = static_cast<int>(std::min<std::int64_t>(limit, 5000));
    return f;
}

class Routes {
public:
    Routes(httplib::Server& http, std::function<Console&()> console, RouteOptions options)
        : http_(http), st_(std::make_shared<State>(State{std::move(console), std::move(options)})) {
    }

    void add() {
        pages();
        signIn();
        views();
        changes();
        kit();
    }

private:
    // A route for a signed-in game master; a change also needs the session's CSRF token.
    template <class Handler> auto gm(bool isChange, Handler h) {
        // Copies the shared pointer and the handler instead of capturing this, since the Routes
        // object is gone once addRoutes() returns.
        return [st = st_, isChange, h](const httplib::Request& req, httplib::Response& res) {
            // Capturing by reference is enough here, because answer() calls the lambda before it
            // returns.
            answer(res, [&]() -> json {
                const auto s = st->console().session(cookie(req, kCookieName));
                if (!s)
                    throw ApiError(401, "Требуется вход мастера");
                // The browser attaches the cookie by itself, even to a request another page
                // caused; this header has to be set by a script that was given the session's
                // token.
                if (isChange && !sameSecret(req.get_header_value("X-CSRF-Token"), s->csrf))
                    throw ApiError(403, "Нет или неверный CSRF-токен");
                return h(*s, req);
            });
        };
    }

    // These are served without a session, because a game master who has not signed in yet needs
    // the page too. The game's data comes through the API alone.
    void pages() {
        auto page = [](std::string (*content)(), const char* type) {
            return [content, type](const httplib::Request&, httplib::Response& res) {
                noStore(res);
                // Under default-src 'self' the browser refuses inline scripts and styles, so they
                // must stay in the files served below. The other two directives are spelled out
                // because default-src does not cover them.
                res.set_header("Content-Security-Policy",
                               "default-src 'self'; frame-ancestors 'none'; form-action 'self'");
                res.set_content(content(), type);
            };
        };
        // The bare /gm lies outside the cookie's path, which is /gm/.
        http_.Get("/gm", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/gm/");
        });
        http_.Get("/gm/", page(consolePageHtml, "text/html; charset=utf-8"));
        http_.Get("/gm/console.js", page(consoleScriptJs, "text/javascript; charset=utf-8"));
        http_.Get("/gm/console.css", page(consoleStyleCss, "text/css; charset=utf-8"));
    }

    void signIn() {
        http_.Post(
            "/gm/api/signin", [st = st_](const httplib::Request& req, httplib::Response& res) {
                answer(res, [&] {
                    // The token leaves in the cookie alone, where HttpOnly hides it from scripts.
                    // The body carries the CSRF token, which the page must send back in
                    // X-CSRF-Token with each change.
                    auto [token, s] = st->console().signIn(body(req), req.remote_addr);
                    res.set_header("Set-Cookie", std::string(kCookieName) + "=" + token +
                                                     "; Path=/gm/; HttpOnly; SameSite=Strict" +
                                                     (st->options.secureCookie ? "; Secure" : ""));
                    return json{{"login", s.login}, {"csrf", s.csrf}};
                });
            });
        // Gives a reloaded page its login and CSRF token again from the cookie alone; a 401 tells
        // it to ask for the password.
        http_.Get("/gm/api/session", gm(false, [](const ConsoleSession& s, const auto&) {
                      return json{{"login", s.login}, {"csrf", s.csrf}};
                  }));
        // Counts as a change, so another site cannot sign the game master out. The browser keeps
        // the cookie, but its token no longer finds a session.
        http_.Post("/gm/api/signout",
                   gm(true, [st = st_](const ConsoleSession&, const httplib::Request& req) {
                       st->console().signOut(cookie(req, kCookieName));
                       return json{{"success", true}};
                   }));
    }

    void views() {
        http_.Get("/gm/api/players",
                  gm(false, [st = st_](const auto&, const httplib::Request& req) {
                      return st->console().players(req.get_param_value("q"));
                  }));
        http_.Get(R"(/gm/api/characters/(\d+))",
                  gm(false, [st = st_](const auto&, const httplib::Request& req) {
                      // The pattern lets digits through whatever their count, so 99999999999
                      // matches but does not fit 32 bits; it is answered like a page that does not
                      // exist.
                      const auto pk = ParseWhole32(req.matches[1].str());
                      if (!pk)
                          throw ApiError(404, "Не найдено");
                      return st->console().sheet(*pk);
                  }));
        http_.Get("/gm/api/feature-types", gm(false, [st = st_](const auto&, const auto&) {
                      return st->console().featureTypes();
                  }));
        http_.Get("/gm/api/deals", gm(false, [st = st_](const auto&, const auto&) {
                      return st->console().deals();
                  }));
        http_.Get("/gm/api/hacks", gm(false, [st = st_](const auto&, const auto&) {
                      return st->console().hacks();
                  }));
        http_.Get("/gm/api/events", gm(false, [st = st_](const auto&, const httplib::Request& req) {
                      return st->console().events(logFilter(req));
                  }));
        http_.Get("/gm/api/events.csv", [st = st_](const httplib::Request& req,
                                                   httplib::Response& res) {
            noStore(res);
            // The same check gm() makes for reading, repeated here because gm() can answer with
            // JSON only.
            if (!st->console().session(cookie(req, kCookieName))) {
                res.status = 401;
                res.set_content("Требуется вход мастера", kText);
                return;
            }
            try {
                res.set_header("Content-Disposition", "attachment; filename=\"events.csv\"");
                res.set_content(st->console().eventsCsv(logFilter(req)), "text/csv; charset=utf-8");
            } catch (const ApiError& e) {
                res.status = e.status;
                res.set_content(e.what(), kText);
            }
        });
    }

    void changes() {
        http_.Post("/gm/api/change",
                   gm(true, [st = st_](const ConsoleSession& s, const httplib::Request& req) {
                       // The session goes along because its login is written into the log row of
                       // the change.
                       return st->console().change(s, body(req));
                   }));
    }

    void kit() {
        http_.Get("/gm/api/kit/check", gm(false, [st = st_](const auto&, const auto&) {
                      json problems = json::array();
                      // The check is optional: without the function the list stays empty, the same
                      // answer as for a world with no problems.
                      const std::vector<WorldProblem> found =
                          st->options.worldProblems ? st->options.worldProblems()
                                                    : std::vector<WorldProblem>{};
                      for (const auto& p : found)
                          problems.push_back(
                              {{"error", p.severity == WorldProblem::Severity::Error},
                               {"text", p.text()}});
                      const CodeSheet* sheet = st->options.codeSheet;
                      // Tells the page whether asking for codes.pdf makes sense, without starting
                      // the child.
                      return json{{"problems", problems},
                                  {"code_sheet", sheet && sheet->available()}};
                  }));
        http_.Get("/gm/api/kit/codes.pdf", [st = st_](const httplib::Request& req,
                                                      httplib::Response& res) {
            noStore(res);
            if (!st->console().session(cookie(req, kCookieName))) {
                res.status = 401;
                res.set_content("Требуется вход мастера", kText);
                return;
            }
            try {
                // Covers a server given no CodeSheet at all; one that has no program to run is
                // refused by pdf() itself.
                if (!st->options.codeSheet)
                    throw ApiError(404, "Этот сервер не делает лист кодов");
                // The first call may last as long as the child runs and keeps this request
                // waiting. The download header follows only after success, so an error text is not
                // offered as codes.pdf.
                res.set_content(st->options.codeSheet->pdf(), "application/pdf");
                res.set_header("Content-Disposition", "attachment; filename=\"codes.pdf\"");
            } catch (const ApiError& e) {
                res.status = e.status;
                res.set_content(e.what(), kText);
            }
        });
    }

    // What the handlers share; they outlive this builder.
    struct State {
        // Called anew by each request, so no handler holds on to a Console between requests.
        std::function<Console&()> console;
        RouteOptions options;
    };
    httplib::Server& http_;
    std::shared_ptr<State> st_;
};

} // namespace

// Call it while setting the server up; console is not called here but only when requests arrive.
// The handlers keep options.codeSheet as a plain pointer, so the sheet must live as long as they
// can run.
void addRoutes(httplib::Server& http, std::function<Console&()> console, RouteOptions options) {
    Routes(http, std::move(console), std::move(options)).add();
}

} // namespace fb::server::console
