#pragma once

#include <exception>
#include <functional>
#include <string>

namespace fb {

// Where an exception thrown by a callback ends up. The observables call the handler when a
// subscriber throws and then go on notifying the others; the platform installs a handler that
// writes the message to the log. Without one, the message goes to standard error.
using HandlerErrorSink = std::function<void(const std::string& where, const std::string& what)>;

void setHandlerErrorSink(HandlerErrorSink sink);

// Runs fn and reports anything it throws to the sink instead of letting it escape.
// Returns false when fn threw.
bool runGuarded(const char* where, const std::function<void()>& fn);

void reportHandlerError(const char* where, std::exception_ptr error);

} // namespace fb
