// What the server's errors mean for the people who use the tool: one Korean
// line above the server's own text, for the failures met most (no server at
// the address, a file the server cannot open, a refused password) and where
// Firebird versions meet (a backup or a database of another version, wire
// encryption and login settings that do not match). Told by the error codes
// of the status vector, never by its English texts. And the line that names
// the server's version in a command's output.
#pragma once

#include <exception>
#include <string>

#include "client/fib.h"
#include "services/IB_Services.h"

namespace app {

// The Korean line for a server's error, without a line break; empty for an
// error it has nothing to add to.
std::string ServerErrorHint(const fib::EFIBError& error);

// The text an error is shown with: its hint line, a line break and its own
// text; only its own text when there is no hint.
std::string ExplainedErrorText(const std::exception& error);

// "DB서버 버전: " and the version text of the server the service is attached
// to (asked once per connection).
std::string ServerVersionLine(fib::TpFIBCustomService& service);

} // namespace app
