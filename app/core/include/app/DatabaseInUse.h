// Whether a database file is in use, on a system that lets a file be renamed
// or deleted while others hold it open.
//
// Two kinds of holder are looked for: any process holding the database file
// open (platform::ProcessesHoldingFile: the processes this one may look
// into), and the local database server, which holds a database open while it
// has attachments and whose files an ordinary user cannot see. The server is
// asked through its service manager which databases it has in use.
#pragma once

#include <optional>
#include <string>

#include "services/ServerDatabases.h"

namespace app {

enum class TServerAnswer {
    NotInUse,   // the server answered; the file is none of its databases
    InUse,      // the server has the file among its databases in use
    NoAnswer,   // no connection to the service manager could be made
    Unreadable, // the server was reached but its answer could not be read
};

// Asks the server's service manager (over TCP at `serverName`, with the
// commands' account) whether one of its databases in use is `path` (by name,
// or as the same file under another name) or was opened under `formerName`.
// `error` (when given) takes the text of a failed question.
TServerAnswer AskServerDatabaseInUse(const std::string& serverName, const std::string& path,
                                     const std::string& formerName = {},
                                     std::string* error = nullptr);

// The server's answer alone: its list of databases in use, or nullopt when it
// could not be asked (`error`, when given, then holds the server's or the
// client library's text); an unreadable answer raises.
std::optional<fib::TServerDatabases> QueryServerDatabases(const std::string& serverName,
                                                          std::string* error = nullptr);

// Whether a database file is in use: held open by a visible process, or
// reported in use (under its name or its former name) by the local server.
// "Free" comes only from a real answer of the server: a server that cannot
// be reached or whose answer cannot be read leaves it unknown (CannotTell,
// with the reason in `why`), and nothing may be moved on that.
enum class TFileUse { Free, HeldByProcess, HeldByServer, CannotTell };
TFileUse DatabaseFileUse(const std::string& path, const std::string& formerName = {},
                         std::string* why = nullptr);
bool DatabaseFileInUse(const std::string& path, const std::string& formerName = {});

} // namespace app
